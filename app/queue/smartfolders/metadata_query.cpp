/*
 * Parses the saved-search query language into a tree of shared nodes and tests that tree against
 * one file's stored metadata attributes. Parser is a recursive descent: Or calls And, which calls
 * Term, so "&&" binds tighter than "||" and both join left to right. A failure anywhere yields a
 * null query. Evaluator walks the tree for one file, reading each attribute lazily through
 * ReadMetadataXattr and caching it. RunSavedSearch reads "RawQuery" from the saved-search property
 * list, parses it, and walks the folder, keeping each non-folder entry that matches.
 */
#include "app/queue/smartfolders/metadata_query.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "app/queue/smartfolders/element_metadata.h"
#include "platform/files/tree/folder_iterator.h"
#include "platform/values/dates/date_time.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/string_compare.h"
#include "platform/values/text/utf16.h"

namespace queue {

struct MetadataQueryNode {
  enum class Kind { kAnd, kOr, kTerm } kind = Kind::kTerm;
  MetadataQuery left, right;
  // Terms.
  std::string attribute;
  std::string op;
  enum class Value { kText, kNumber, kToday } valueKind = Value::kText;
  std::string text;  // wildcards as written, escapes resolved into `literal` marks
  // One flag per byte of text; it is false only for an unescaped "*", which marks a wildcard.
  std::vector<bool> literal;
  bool ignoreCase = false;
  long long number = 0;
};

namespace {

// The folder walk stops this deep: saved searches look for downloads, not whole disks.
constexpr int kMaxSearchDepth = 16;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  MetadataQuery Parse() {
    auto q = Or(0);
    Skip();
    // Trailing text after a valid query, such as "a == 1 )", makes the whole parse fail.
    return q && at_ == s_.size() ? q : nullptr;
  }

 private:
  void Skip() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  // Skips leading whitespace, then matches the exact bytes, with no word-boundary check.
  bool Eat(std::string_view token) {
    Skip();
    if (s_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }
  MetadataQuery Join(MetadataQueryNode::Kind kind, MetadataQuery l, MetadataQuery r) {
    auto n = std::make_shared<MetadataQueryNode>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }
  // Example: "a == 1 || b == 2 && c == 3" becomes a || (b && c); "a == 1 ||" with nothing after it
  // returns null.
  MetadataQuery Or(int depth) {
    auto l = And(depth);
    while (l && Eat("||")) {
      auto r = And(depth);
      if (!r) return nullptr;
      l = Join(MetadataQueryNode::Kind::kOr, l, r);
    }
    return l;
  }
  MetadataQuery And(int depth) {
    auto l = Term(depth);
    while (l && Eat("&&")) {
      auto r = Term(depth);
      if (!r) return nullptr;
      l = Join(MetadataQueryNode::Kind::kAnd, l, r);
    }
    return l;
  }
  // The 19-character cap counts the sign, so "-" followed by 19 digits is rejected. A 19-digit
  // value above the long long range comes back from strtoll clamped to its maximum.
  std::optional<long long> Integer() {
    Skip();
    const std::size_t start = at_;
    if (at_ < s_.size() && (s_[at_] == '-' || s_[at_] == '+')) ++at_;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    const std::string digits(s_.substr(start, at_ - start));
    if (digits.empty() || digits == "-" || digits == "+" || digits.size() > 19) return std::nullopt;
    return std::strtoll(digits.c_str(), nullptr, 10);
  }
  MetadataQuery Term(int depth) {
    // Depth grows only at "(", so more than kMaxQueryDepth nested parentheses fail the parse
    // instead of recursing further.
    if (depth > kMaxQueryDepth) return nullptr;
    if (Eat("(")) {
      auto q = Or(depth + 1);
      if (!q || !Eat(")")) return nullptr;
      return q;
    }
    Skip();
    auto n = std::make_shared<MetadataQueryNode>();
    const std::size_t start = at_;
    while (at_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_' || s_[at_] == ':'))
      ++at_;
    n->attribute = std::string(s_.substr(start, at_ - start));
    if (n->attribute.empty()) return nullptr;
    // Only two-character operators exist, so a bare ">" or "<" leaves op empty and the term fails.
    for (const char* op : {"==", "!=", ">=", "<="}) {
      if (Eat(op)) {
        n->op = op;
        break;
      }
    }
    if (n->op.empty()) return nullptr;
    Skip();
    // Example: the text "a\*b*" stores "a*b*" with literal flags true, true, true, false, so the
    // escaped star matches itself and the last one is a wildcard. An unclosed quote or a trailing
    // backslash fails.
    if (Eat("\"")) {
      for (;;) {
        if (at_ >= s_.size()) return nullptr;
        char c = s_[at_++];
        if (c == '"') break;
        bool literal = false;
        if (c == '\\') {
          if (at_ >= s_.size()) return nullptr;
          c = s_[at_++];
          literal = true;
        }
        n->text += c;
        n->literal.push_back(literal || c != '*');
      }
      // The case flag must follow the closing quote directly; after a space the "c" is left
      // unconsumed and the parse fails.
      if (at_ < s_.size() && s_[at_] == 'c') {
        n->ignoreCase = true;
        ++at_;
      }
      return n;
    }
    if (Eat("$time.today(")) {
      auto days = Integer();
      if (!days || !Eat(")")) return nullptr;
      n->valueKind = MetadataQueryNode::Value::kToday;
      n->number = *days;
      return n;
    }
    auto number = Integer();
    if (!number) return nullptr;
    n->valueKind = MetadataQueryNode::Value::kNumber;
    n->number = *number;
    return n;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// Wildcard match, "*" standing for any run of characters, in UTF-8 byte steps with
// optional case folding through the value layer's comparison.
bool WildcardMatch(const MetadataQueryNode& n, const std::string& value) {
  // Split the pattern at its wildcards; the pieces must appear in order.
  std::vector<std::string> pieces(1);
  // Example: "a*b*c" splits into "a", "b", "c"; "*.zip" splits into "" and ".zip".
  for (std::size_t i = 0; i < n.text.size(); ++i) {
    if (!n.literal[i]) {
      pieces.emplace_back();
    } else {
      pieces.back() += n.text[i];
    }
  }
  const values::CompareOptions options =
      n.ignoreCase ? values::CompareOptions{values::kCaseInsensitive} : values::CompareOptions{0};
  if (pieces.size() == 1) return values::EqualStrings(value, pieces[0], options);
  // First and last pieces anchor to the ends; the middle ones are searched in order.
  if (!pieces.front().empty() && !values::HasPrefix(value, pieces.front(), options)) return false;
  if (!pieces.back().empty() && !values::HasSuffix(value, pieces.back(), options)) return false;
  // Positions are counted in UTF-16 units because FindString searches a Utf16Range. Matching
  // "a*b*c" against "aXbYc" searches for "b" within units 1 to 4 and finds it at 2.
  std::size_t from = values::Utf16Length(pieces.front());
  const std::size_t total = values::Utf16Length(value);
  const std::size_t back = values::Utf16Length(pieces.back());
  if (back > total) return false;
  const std::size_t end = total - back;
  // Prefix and suffix may not overlap: "ab*ba" against "aba" gives from 2, past end 1, and fails.
  if (from > end && !(pieces.front().empty() && pieces.back().empty())) return false;
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    if (from > end) return false;
    auto found = values::FindString(value, pieces[i], values::Utf16Range{from, end - from}, options);
    if (!found) return false;
    // Each later piece is searched only after the previous match, so the pieces must occur in
    // order.
    from = found->location + found->length;
  }
  return true;
}

class Evaluator {
 public:
  explicit Evaluator(const files::FileRef& file) : file_(file) {}

  bool Eval(const MetadataQueryNode& n) {
    switch (n.kind) {
      case MetadataQueryNode::Kind::kAnd:
        return Eval(*n.left) && Eval(*n.right);
      case MetadataQueryNode::Kind::kOr:
        return Eval(*n.left) || Eval(*n.right);
      case MetadataQueryNode::Kind::kTerm:
        break;
    }
    // A missing attribute makes every term false, "!=" included. "&&" and "||" short-circuit, so
    // some attributes are never read.
    const values::Value* v = Attribute(n.attribute);
    if (v == nullptr) return false;
    if (n.valueKind == MetadataQueryNode::Value::kText) {
      // Lists (the addresses a file came from) match when one entry does.
      bool any = false;
      const auto test = [&](const values::Value& item) {
        if (const std::string* s = item.AsString()) any = any || WildcardMatch(n, *s);
      };
      // Text terms with ">=" or "<=" are always false; "!=" is true only when no string entry
      // matches.
      if (const values::Array* list = v->AsArray()) {
        for (const auto& item : *list) test(item);
      } else {
        test(*v);
      }
      if (n.op == "==") return any;
      if (n.op == "!=") return !any;
      return false;
    }
    double have = 0;
    // Dates compare by their seconds value; strings and other kinds never match a numeric term.
    if (const values::Date* d = v->AsDate()) {
      have = d->seconds;
    } else if (const values::Number* num = v->AsNumber()) {
      have = num->AsDouble();
    } else {
      return false;
    }
    double want = static_cast<double>(n.number);
    if (n.valueKind == MetadataQueryNode::Value::kToday) {
      const auto zone = values::DefaultTimeZone();
      want = values::AddDays(values::DayStart(values::Now(), zone), static_cast<int>(n.number), zone);
    }
    if (n.op == "==") return have == want;
    if (n.op == "!=") return have != want;
    if (n.op == ">=") return have >= want;
    return have <= want;
  }

 private:
  const values::Value* Attribute(const std::string& name) {
    auto it = cache_.find(name);
    // Absent attributes are cached as empty too, so each name is read from the file at most once
    // per evaluation.
    if (it == cache_.end()) it = cache_.emplace(name, ReadMetadataXattr(name, file_)).first;
    return it->second ? &*it->second : nullptr;
  }

  files::FileRef file_;
  std::map<std::string, std::optional<values::Value>> cache_;
};

}  // namespace

MetadataQuery ParseMetadataQuery(std::string_view text) {
  if (text.size() > kMaxQueryLength) return nullptr;
  return Parser(text).Parse();
}

bool MetadataQueryMatches(const MetadataQuery& query, const files::FileRef& file) {
  if (!query) return false;
  return Evaluator(file).Eval(*query);
}

std::optional<std::vector<files::FileRef>> RunSavedSearch(const files::FileRef& savedSearch,
                                                          const files::FileRef& folder) {
  // Returns nothing for an unreadable file, a missing "RawQuery" or an unparsable query, but an
  // empty list when nothing matches.
  auto plist = values::ReadPropertyListFile(savedSearch.Path());
  if (!plist.ok()) return std::nullopt;
  std::string raw;
  if (plist->GetString("RawQuery", raw) != values::Lookup::kOk) return std::nullopt;
  const MetadataQuery query = ParseMetadataQuery(raw);
  if (!query) return std::nullopt;
  std::vector<files::FileRef> found;
  files::WalkOptions options;
  options.max_depth = kMaxSearchDepth;
  files::WalkTree(
      folder,
      [&](const files::FolderEntry& entry, int) {
        if (!entry.info.IsFolder() && MetadataQueryMatches(query, entry.ref)) found.push_back(entry.ref);
        return files::WalkAction::kContinue;
      },
      options);
  return found;
}

}  // namespace queue
