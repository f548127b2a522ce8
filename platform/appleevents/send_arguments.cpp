/*
 * Turns the sender's command line into an event, and the outcome of sending it into printed text
 * and an exit status. ParseSendArguments reads the options first, then the class and id codes,
 * then the KEY:TYPE=VALUE parameters, each made a descriptor by MakeValue. Repeated keys are
 * gathered in the order first seen and become one list parameter. FormatReplyValue prints a
 * reply's direct parameter, going into lists item by item, and DescribeSendFailure maps
 * SendEvent's status to an exit code and message.
 */
#include "platform/appleevents/send_arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/appleevents/coercion.h"

namespace appleevents {
namespace {

// Any four bytes make a code, spaces and punctuation included; only the length is checked. Each
// byte goes through unsigned char so that one above 127 is not sign-extended.
bool ParseCode(const std::string& s, values::FourCharCode& out) {
  if (s.size() != 4) return false;
  out = values::FourCCFromBytes(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                                static_cast<unsigned char>(s[2]), static_cast<unsigned char>(s[3]));
  return true;
}

// The value as the named type; the text goes through the same coercions a handler's
// read would, so "12" as magn is the number 12 and "x" as magn is refused here.
bool MakeValue(const std::string& type, const std::string& value, Descriptor& out) {
  // A TYPE must be one of these eight codes, spelled exactly as here; any other is refused.
  static const std::map<std::string, DescType> kTypes = {
      {"TEXT", types::kText},   {"utf8", types::kUtf8},   {"magn", types::kUInt32},  {"long", types::kSInt32},
      {"shor", types::kSInt16}, {"comp", types::kSInt64}, {"bool", types::kBoolean}, {"fsrf", types::kFSRef},
  };
  auto it = kTypes.find(type);
  if (it == kTypes.end()) return false;
  if (it->second == types::kFSRef) {
    // The path as given: the receiver, not the sender, decides whether it exists.
    if (value.empty() || value.front() != '/') return false;
    out = Descriptor::FileRef(value);
    return true;
  }
  // Booleans are matched by hand and take only these four spellings; "True" or "yes" is refused.
  if (it->second == types::kBoolean) {
    if (value == "true" || value == "1")
      out = Descriptor::Boolean(true);
    else if (value == "false" || value == "0")
      out = Descriptor::Boolean(false);
    else
      return false;
    return true;
  }
  // Every other type is UTF-8 text run through Coerce, and only kNoErr counts as a value.
  return Coerce(Descriptor::Utf8(value), it->second, out) == kNoErr;
}

}  // namespace

// It stops at the first error and returns the command built so far, so the caller must check
// `error` before using it. Options are read only before the codes: the first word that is not an
// option, or the one after "--", is CLASS.
SendCommand ParseSendArguments(const std::vector<std::string>& args, std::string& error) {
  SendCommand cmd;
  error.clear();
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--launch") {
      cmd.launch = true;
    } else if (args[i] == "--timeout") {
      double seconds = 0;
      if (i + 1 >= args.size()) {
        error = "--timeout needs a number of seconds";
        return cmd;
      }
      const std::string& v = args[++i];
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
      // This refuses trailing text, zero, negatives, NaN (for which !(seconds > 0) holds) and
      // anything over a day.
      if (ec != std::errc() || end != v.data() + v.size() || !(seconds > 0) || seconds > 86400) {
        error = "bad time-out: " + v;
        return cmd;
      }
      // Rounded up to whole milliseconds: 0.0004 s gives 1 ms rather than 0, and 1.5 s gives 1500.
      cmd.timeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
    } else if (args[i] == "--") {
      ++i;
      break;
    } else {
      break;
    }
  }
  values::FourCharCode event_class = 0, event_id = 0;
  // Here i is at most args.size(), so the subtraction cannot wrap.
  if (args.size() - i < 2) {
    error = "usage: truvane-send [--launch] [--timeout SECONDS] CLASS ID [KEY:TYPE=VALUE ...]";
    return cmd;
  }
  if (!ParseCode(args[i], event_class) || !ParseCode(args[i + 1], event_id)) {
    error = "the event class and id are four characters each: '" + args[i] + "' '" + args[i + 1] + "'";
    return cmd;
  }
  cmd.event = AppleEvent(event_class, event_id);
  std::map<AEKeyword, std::vector<Descriptor>> values_by_key;
  std::vector<AEKeyword> order;
  for (i += 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The key is the first four bytes, so a key may itself hold ':' or '='.
    AEKeyword key = 0;
    // The search starts after "KEY:", so a '=' inside the key is not taken as the separator.
    // "----:=x" gives an empty type, which MakeValue refuses.
    const auto eq = a.find('=', 5);
    // For example, "----:TEXT=hi" is key "----", type "TEXT" and value "hi".
    if (a.size() < 6 || a[4] != ':' || eq == std::string::npos || !ParseCode(a.substr(0, 4), key)) {
      error = "a parameter is KEY:TYPE=VALUE: " + a;
      return cmd;
    }
    const std::string type = a.substr(5, eq - 5);
    Descriptor value;
    if (!MakeValue(type, a.substr(eq + 1), value)) {
      error = "not a " + type + " value: " + a;
      return cmd;
    }
    // The order list records each key only on its first sighting, and its values keep the order of
    // the arguments.
    if (!values_by_key.count(key)) order.push_back(key);
    values_by_key[key].push_back(std::move(value));
  }
  for (AEKeyword key : order) {
    auto& list = values_by_key[key];
    // A single value is put as it is. Two or more for one key become a list, so "----:TEXT=a
    // ----:TEXT=b" puts a two-item list.
    cmd.event.PutParam(key, list.size() == 1 ? std::move(list.front()) : Descriptor::List(std::move(list)));
  }
  return cmd;
}

std::string FormatReplyValue(const Descriptor& value) {
  if (value.IsNull()) return {};
  if (value.IsList()) {
    std::string out;
    for (const auto& item : value.Items()) {
      std::string line = FormatReplyValue(item);
      // An item that prints nothing, such as a null, still takes its own line, so items and output
      // lines stay in step.
      out += line.empty() ? "\n" : line;
    }
    return out;
  }
  if (auto b = value.BoolValue()) return *b ? "true\n" : "false\n";
  std::string text;
  // Whatever GetText can read prints as text; anything else prints as DescribeDescriptor's
  // description.
  if (GetText(value, text) == kNoErr) return text + "\n";
  return DescribeDescriptor(value) + "\n";
}

SendFailure DescribeSendFailure(Status sent, std::chrono::milliseconds timeout) {
  const std::string code = " (error " + std::to_string(sent) + ")";
  if (sent == kProcNotFound) return {kSendExitNotRunning, "Truvane is not running"};
  if (sent == kTimeout) {
    char seconds[32];
    // %g drops trailing zeros: 60000 ms prints "60" and 1500 ms prints "1.5".
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeout.count()) / 1000.0);
    return {kSendExitNoAnswer, std::string("Truvane is running but gave no answer within ") + seconds + " s" +
                                   code + "; it may still carry the event out"};
  }
  // Any other status is treated as not reaching Truvane, with its number appended to the message.
  return {kSendExitFailed, "cannot reach Truvane" + code};
}

}  // namespace appleevents
