#include "platform/values/plist/plist_xml_salvage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/values/plist/plist.h"
#include "tests/support/damaged_plist_text.h"

using namespace values;

namespace {

struct Salvaged {
  std::vector<std::string> items;  // "collection/key/name" of each item handed out
  XmlPlistSalvageReader::Outcome outcome;
};

// Feeds `text` in pieces of `piece` bytes (0: all at once).
Salvaged Read(std::string_view text, std::size_t piece) {
  Salvaged out;
  XmlPlistSalvageReader reader([&](const std::string& collection, const std::string& key, Value&& item) {
    std::string name;
    item.GetString("name", name);
    out.items.push_back(collection + "/" + key + "/" + name);
  });
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!reader.Feed(text.substr(at, piece))) break;
  }
  out.outcome = reader.Finish();
  return out;
}

Value Item(int i) {
  return Value(Dictionary{
      {"name", Value("item" + std::to_string(i))},
      {"size", Value(Number::Int64(i * 1000))},
      {"sources", Value(Array{Value(Dictionary{{"url", Value("http://h/" + std::to_string(i))}})})}});
}

// A list as the files are written: {"Elements": [items], "Folders": [...]} and
// {"objects": {id: item}, "order": [...]}.
std::string ListText(bool dictionary) {
  Dictionary root;
  if (dictionary) {
    Dictionary objects;
    Array order;
    for (int i = 0; i < 7; ++i) {
      objects["id" + std::to_string(i)] = Item(i);
      order.push_back(Value("id" + std::to_string(i)));
    }
    root["objects"] = Value(std::move(objects));
    root["order"] = Value(std::move(order));
  } else {
    Array elements;
    for (int i = 0; i < 7; ++i) elements.push_back(Item(i));
    root["Elements"] = Value(std::move(elements));
    root["Folders"] = Value(Array{Value(Dictionary{{"name", Value("folder")}})});
  }
  auto bytes = WritePropertyList(Value(std::move(root)), PlistFormat::kXml);
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

// Every kind of damage costs the item it touched and no other, however the list is laid out
// and whatever pieces it is read in; a whole list reads as a whole list.
TEST(XmlPlistSalvageReaderTest, DamageCostsTheItemItTouched) {
  for (const bool dictionary : {false, true}) {
    const std::string collection = dictionary ? "objects" : "Elements";
    const std::string good = ListText(dictionary);
    const Salvaged whole = Read(good, 0);
    ASSERT_FALSE(whole.outcome.damaged);
    ASSERT_EQ(whole.items.size(), dictionary ? 14u : 8u);
    for (const testsupport::PlistDamage& damage : testsupport::PlistDamages()) {
      SCOPED_TRACE(std::string(damage.name) + (dictionary ? " in a dictionary" : " in an array"));
      const std::string text = damage.damage(good, collection);
      std::vector<std::string> expected;
      for (const std::string& item : whole.items) {
        const bool ofCollection = item.starts_with(collection + "/");
        const int index = item.back() - '0';
        using Kept = testsupport::PlistDamage::Kept;
        if (ofCollection && damage.kept == Kept::kAllButTheMiddle && index == 3) continue;
        if (damage.kept == Kept::kBeforeTheMiddle && (!ofCollection || index >= 3)) continue;
        expected.push_back(item);
      }
      for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        const Salvaged read = Read(text, piece);
        EXPECT_EQ(read.items, expected);
        EXPECT_EQ(read.outcome.damaged, damage.damaged) << read.outcome.error;
        EXPECT_EQ(read.outcome.trailing, !damage.damaged);
        EXPECT_EQ(read.outcome.SkippedIn(collection), damage.lost);
        ASSERT_TRUE(read.outcome.root.has_value());
        EXPECT_TRUE(read.outcome.root->Find(collection) != nullptr) << "the collection keeps its name";
      }
    }
  }
}

// Damage that takes a collection's name costs each of its items, counted under no name;
// damage before the root value leaves nothing to read.
TEST(XmlPlistSalvageReaderTest, WhatCannotBePlacedIsCountedOrGivenUp) {
  std::string text = ListText(false);
  text.replace(text.find("<key>Elements</key>"), 5, "<k#y>");
  Salvaged read = Read(text, 5);
  EXPECT_TRUE(read.outcome.damaged);
  EXPECT_EQ(read.outcome.SkippedIn(""), 7u);
  EXPECT_EQ(read.items, std::vector<std::string>{"Folders//folder"});

  read = Read("garbage <plist><dict/></plist>", 0);
  EXPECT_TRUE(read.outcome.damaged);
  EXPECT_FALSE(read.outcome.root.has_value());
  read = Read("", 0);
  EXPECT_TRUE(read.outcome.damaged);
  EXPECT_FALSE(read.outcome.root.has_value());
}
