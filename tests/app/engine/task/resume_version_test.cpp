#include "app/engine/task/resume_version.h"

#include <gtest/gtest.h>

namespace {

values::Value Entry(values::Dictionary d) {
  return values::Value(std::move(d));
}

// The entries' validators go into the version file under each mirror's URL without its
// password, and come back into the entries of the mirrors the file names, replacing what
// the entries held; mirrors the file does not name keep theirs.
TEST(ResumeVersion, TheEntriesVersionGoesIntoTheFileAndComesBack) {
  values::Array entries{
      Entry({{"url", values::Value("ftp://user:secret@127.0.0.1:2121/a.bin")},
             {"dateString", values::Value("20261213180000")}}),
      Entry({{"url", values::Value("http://127.0.0.1:8080/a.bin")},
             {"ETag", values::Value("\"v1\"")},
             {"dateString", values::Value("Sun, 13 Dec 2026 18:00:00 GMT")}}),
  };
  const engine::ResumeVersion version = engine::VersionOfEntries(entries, 4000000);
  EXPECT_EQ(version.size, std::optional<std::int64_t>(4000000));
  ASSERT_EQ(version.mirrors.size(), 2u);
  EXPECT_EQ(version.mirrors[0].url.find("secret"), std::string::npos) << version.mirrors[0].url;
  EXPECT_EQ(engine::VersionOfEntries(entries, -1).size, std::nullopt);

  // The record as a crash before the queue's save left it: no validators at all, and a
  // mirror the file never named.
  values::Array resumed{
      Entry({{"url", values::Value("ftp://user:secret@127.0.0.1:2121/a.bin")}}),
      Entry({{"url", values::Value("http://127.0.0.1:8080/a.bin")}, {"ETag", values::Value("\"older\"")}}),
      Entry({{"url", values::Value("http://127.0.0.1:9090/a.bin")}, {"ETag", values::Value("\"own\"")}}),
  };
  EXPECT_TRUE(engine::TakeVersionIntoEntries(version, resumed));
  EXPECT_EQ(*resumed[0].Find("dateString")->AsString(), "20261213180000");
  EXPECT_EQ(resumed[0].Find("ETag"), nullptr);
  EXPECT_EQ(*resumed[1].Find("ETag")->AsString(), "\"v1\"");
  EXPECT_EQ(*resumed[1].Find("dateString")->AsString(), "Sun, 13 Dec 2026 18:00:00 GMT");
  EXPECT_EQ(*resumed[2].Find("ETag")->AsString(), "\"own\"");
  EXPECT_FALSE(engine::TakeVersionIntoEntries(version, resumed)) << "nothing left to change";

  // A version without validators for a mirror clears what the entry held: the bytes on
  // disk belong to a version the server named by nothing.
  const engine::ResumeVersion none{std::nullopt,
                                   {{"http://127.0.0.1:8080/a.bin", std::nullopt, std::nullopt}}};
  EXPECT_TRUE(engine::TakeVersionIntoEntries(none, resumed));
  EXPECT_EQ(resumed[1].Find("ETag"), nullptr);
  EXPECT_EQ(resumed[1].Find("dateString"), nullptr);
}

}  // namespace
