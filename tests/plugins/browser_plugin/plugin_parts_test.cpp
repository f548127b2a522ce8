// The browser plug-in's parts on their own: the repeated-request key and its 45-second
// window, the URL-list line splitting, the referer a page without one gets, the type
// resource, and the native-messaging reader the extension's messages go through.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/browser_plugin/duplicate_table.h"
#include "plugins/browser_plugin/handoff_event.h"
#include "plugins/browser_plugin/native_messages.h"
#include "plugins/browser_plugin/plugin_types.h"
#include "plugins/browser_plugin/url_list_collector.h"
#include "tests/support/temp_home.h"

namespace browserplugin {
namespace {

TEST(DuplicateKey, IsTheFileNameAndUnescapedQueryElseTheWholeURL) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"http://a.test/dir/file.zip", "file.zip"},
      {"http://b.test/other/file.zip", "file.zip"},
      {"http://a.test/get.php?id=7%20x", "get.phpid=7 x"},
      {"http://a.test/?id=7", "id=7"},
      {"http://a.test/", "http://a.test/"},
      {"not a url", "not a url"},
  };
  // Streaming the URL names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(DuplicateKeyForURL(c.url), c.key) << c.url;
}

// "a" is added at 1000 and "b" at 1010. At 1045, "a" is exactly 45 s old and still counts, and the
// repeat keeps its first time of 1000.
TEST(DuplicateTable, AnEntryCountsForExactly45SecondsAndOlderOnesAreDropped) {
  DuplicateTable table;
  EXPECT_FALSE(table.CheckAndAdd("a", 1000.0));
  EXPECT_FALSE(table.CheckAndAdd("b", 1010.0));
  EXPECT_TRUE(table.CheckAndAdd("a", 1045.0));
  EXPECT_EQ(table.size(), 2u) << "a duplicate is not added again";
  // "a" is now 45.5 s old: gone, and this request starts a new window.
  EXPECT_FALSE(table.CheckAndAdd("a", 1045.5));
  // The old "a" is dropped and the new "a" is added, while "b" is only 35.5 s old and stays.
  EXPECT_EQ(table.size(), 2u);
  // At 1100, "a" is 54.5 s old and "b" is 90 s old, so this one call drops both.
  EXPECT_FALSE(table.CheckAndAdd("c", 1100.0));
  EXPECT_EQ(table.size(), 1u) << "every expired entry goes during the walk";
}

// The stream ends without a line end, yet Finish still returns "last", and "\r\n\r\n" yields one
// empty line.
TEST(UrlListCollector, EverySplitOfTheStreamGivesTheSameLines) {
  const std::string text = "http://a/1\r\nhttp://b/2\r\n\r\nhttp://c/3\r\nlast";
  const std::vector<std::string> expected = {"http://a/1", "http://b/2", "", "http://c/3", "last"};
  // The cuts i and j cover every pair from 0 to text.size(). Pieces can therefore be empty, or
  // split "\r" from "\n", so partial lines must carry over between Append calls.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    for (std::size_t j = i; j <= text.size(); ++j) {
      // A fresh collector for each split keeps earlier splits from leaking state into this one.
      UrlListCollector c;
      ASSERT_TRUE(c.Append(text.substr(0, i)));
      ASSERT_TRUE(c.Append(text.substr(i, j - i)));
      ASSERT_TRUE(c.Append(text.substr(j)));
      ASSERT_EQ(c.Finish(), expected) << "split at " << i << " and " << j;
    }
  }
}

TEST(UrlListCollector, LoneLineFeedsAndCarriageReturnsDoNotEndALine) {
  UrlListCollector c;
  // Only the pair "\r\n" ends a line, so the lone "\n" and "\r" stay inside one line's text.
  ASSERT_TRUE(c.Append("a\nb\rc\r\n"));
  EXPECT_EQ(c.Finish(), std::vector<std::string>{"a\nb\rc"});
}

TEST(UrlListCollector, AnEndlessLineOrTooManyLinesStopTheStream) {
  UrlListCollector endless;
  // Exactly kMaxPendingBytes of unterminated text is accepted, and one byte more is refused.
  EXPECT_TRUE(endless.Append(std::string(UrlListCollector::kMaxPendingBytes, 'x')));
  EXPECT_FALSE(endless.Append("x"));
  UrlListCollector many;
  std::string lines;
  // kMaxURLs complete lines are accepted, and the next complete line is refused.
  for (std::size_t i = 0; i < UrlListCollector::kMaxURLs; ++i) lines += "u\r\n";
  EXPECT_TRUE(many.Append(lines));
  EXPECT_FALSE(many.Append("u\r\n"));
}

TEST(DerivedReferer, IsTheURLsFolderPageWhenTheURLNamesAFile) {
  // The expected page ends in a zero byte. It is the URL up to its last "/" followed by
  // "index.html".
  EXPECT_EQ(DerivedReferer("http://h/dir/file.zip"), std::string("http://h/dir/index.html") + '\0');
  // A URL ending in "/" names no file, and "nofolder" has no "/" at all, so neither yields a
  // referer.
  EXPECT_EQ(DerivedReferer("http://h/dir/"), std::nullopt);
  EXPECT_EQ(DerivedReferer("nofolder"), std::nullopt);
  // A file fetched with an account names its page without it; an FTP folder is no page.
  EXPECT_EQ(DerivedReferer("ftp://bob:pw@host/f.bin"), std::nullopt);
  // The account "bob" is dropped while the port 8080 is kept.
  EXPECT_EQ(DerivedReferer("http://bob@host:8080/d/f.bin"),
            std::string("http://host:8080/d/index.html") + '\0');
  // Read as the program reads a referer: a server it cannot tell names no page.
  for (const char* url :
       {"http:/bob:pw@host/d/f.bin", "http://bob:a/pw@host/d/f.bin", "http:\\\\bob:pw@host\\d\\f"})
    EXPECT_EQ(DerivedReferer(url), std::nullopt) << url;
  // What a browser leaves raw the program escapes.
  EXPECT_EQ(DerivedReferer("http://h/a|b/f.zip"), std::string("http://h/a%7Cb/index.html") + '\0');
  // A fragment names a place in the page, not the page's folder.
  EXPECT_EQ(DerivedReferer("http://h/d/f.zip#x/y"), std::string("http://h/d/index.html") + '\0');
}

TEST(PluginTypes, RoundTripKeepsOrderCutsLongTextsAndReplacesWhatRomanLacks) {
  // The round trip goes through a file in a fresh temporary folder.
  const std::string path = testsupport::MakeTempDir("types") + "/types.rsrc";
  const std::vector<PluginType> types = {
      {"application/x-tar", {"tgz", "tar"}, "Tape ARchive"},
      {"application/zip",
       {"zip"},
       "Zip \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"},  // é kept, € kept, 中 not
      {"application/x-long", {}, std::string(300, 'd')},
  };
  ASSERT_TRUE(WritePluginTypes(path, types).ok());
  const auto read = ReadPluginTypes(path);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].mimeType, "application/x-tar");
  EXPECT_EQ((*read)[0].extensions, (std::vector<std::string>{"tgz", "tar"}));
  // The description comes back as UTF-8, with the one character it lacks replaced by a single "?".
  EXPECT_EQ((*read)[1].description, "Zip \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ?");
  EXPECT_EQ((*read)[2].extensions, std::vector<std::string>{});
  // The 300-character description is cut to 255 characters. The empty extension list is checked
  // just above.
  EXPECT_EQ((*read)[2].description, std::string(255, 'd'));
}

TEST(PluginTypes, DamagedFilesReadAsNothing) {
  const std::string dir = testsupport::MakeTempDir("types");
  ASSERT_TRUE(WritePluginTypes(dir + "/good.rsrc", {{"a/b", {"c"}, "d"}}).ok());
  const std::string good = testsupport::ReadFile(dir + "/good.rsrc");
  // Cuts at 0 bytes, 15 bytes, half the file and one byte short must each read as nothing rather
  // than as a partial list.
  for (std::size_t cut : {std::size_t(0), std::size_t(15), good.size() / 2, good.size() - 1}) {
    testsupport::WriteFile(dir + "/cut.rsrc", good.substr(0, cut));
    EXPECT_FALSE(ReadPluginTypes(dir + "/cut.rsrc").has_value()) << cut;
  }
  // A file that does not exist reads as nothing too.
  EXPECT_FALSE(ReadPluginTypes(dir + "/missing.rsrc").has_value());
}

// Builds a frame whose length header is any value, copied in host byte order. This gives lengths
// FrameNativeMessage would not write, and the body need not match the length.
std::string Frame(std::uint32_t length, const std::string& body) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &length, 4);
  return out + body;
}

TEST(NativeMessages, FramesAreTakenWholeAndOversizedOnesRefused) {
  const std::string one = FrameNativeMessage("{\"type\":\"types\"}");
  std::size_t used = 0;
  std::string message;
  // Every strict prefix of a whole frame, including the empty one and the bare header, asks for
  // more bytes.
  for (std::size_t n = 0; n < one.size(); ++n) {
    EXPECT_EQ(TakeNativeFrame(one.substr(0, n), used, message), FrameStatus::kNeedMore) << n;
  }
  // Bytes after the frame stay unread: used covers the frame alone, leaving "rest" for the next
  // call.
  EXPECT_EQ(TakeNativeFrame(one + "rest", used, message), FrameStatus::kMessage);
  EXPECT_EQ(used, one.size());
  EXPECT_EQ(message, "{\"type\":\"types\"}");
  // A length one over the limit is refused from the header alone, without waiting for a body. The
  // maximum 32-bit length at the next line is refused the same way.
  EXPECT_EQ(TakeNativeFrame(Frame(kMaxNativeMessageBytes + 1, ""), used, message), FrameStatus::kRefused);
  EXPECT_EQ(TakeNativeFrame(Frame(0xFFFFFFFFu, ""), used, message), FrameStatus::kRefused);
}

TEST(NativeMessages, RequestsAreReadAndAnythingElseRefused) {
  // The body keeps its "\r\n" as given.
  const auto download = ParseHostRequest(
      R"({"type":"download","url":"http://h/f.zip","referrer":"http://h/","cookies":"a=b","mime":"application/zip","body":"x\r\n"})");
  ASSERT_TRUE(download.has_value());
  EXPECT_EQ(download->kind, HostRequest::Kind::kDownload);
  EXPECT_EQ(download->url, "http://h/f.zip");
  EXPECT_EQ(download->referrer, "http://h/");
  EXPECT_EQ(download->cookies, "a=b");
  EXPECT_EQ(download->body, "x\r\n");
  // A "types" request needs no other field.
  ASSERT_TRUE(ParseHostRequest(R"({"type":"types"})").has_value());
  // Nesting 100000 brackets deep must be refused, both as the whole message and as the value of an
  // extra field.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& bad :
       {std::string("{\"type\":\"download\"}"), std::string("[1]"),
        std::string("{\"type\":\"download\",\"url\":5}"), std::string("{\"type\":\"other\"}"),
        std::string("{\"type\":\"types\"} trailing"), std::string("{"), deep,
        "{\"type\":\"types\",\"x\":" + deep + "}"}) {
    // Only the first 60 characters are printed, so the deep inputs do not flood the output.
    EXPECT_FALSE(ParseHostRequest(bad).has_value()) << bad.substr(0, 60);
  }
}

TEST(AddURLEvent, ParameterOrderDependsOnWhetherTheProgramIsStarted) {
  // The inputs are the URL list, the referer and the cookies, in that order.
  const AddURLInputs inputs{{"u"}, std::string("r"), {"c"}};
  const auto running = BuildAddURLEvent(inputs, false).Parameters().Fields();
  const auto launching = BuildAddURLEvent(inputs, true).Parameters().Fields();
  ASSERT_EQ(running.size(), 3u);
  ASSERT_EQ(launching.size(), 3u);
  // The second parameter is the cookies for a running program and the referer for one being
  // launched.
  EXPECT_EQ(running[1].first, values::FourCC("Co_k"));
  EXPECT_EQ(launching[1].first, values::FourCC("Refe"));
  // With no referer and no cookies, only the URL parameter is sent.
  const auto bare = BuildAddURLEvent({{"u"}, std::nullopt, {}}, false).Parameters().Fields();
  EXPECT_EQ(bare.size(), 1u);
}

// Truvane's answer says whether it added the download: a new download's number does;
// "0", an empty list, an error or no list say it did not, each in words for the person.
TEST(AddURLRefusal, OnlyANewDownloadNumberIsATakenHandOff) {
  using appleevents::AppleEvent;
  using appleevents::Descriptor;
  // Builds a reply whose direct object lists the given texts, and sets an error only when one is
  // given.
  const auto reply = [](std::vector<std::string> uids, appleevents::Status error = appleevents::kNoErr,
                        const std::string& text = {}) {
    AppleEvent r = AppleEvent::MakeReply();
    Descriptor list = Descriptor::List();
    for (const std::string& u : uids) list.Append(Descriptor::Text(u));
    r.PutParam(appleevents::keys::kDirectObject, std::move(list));
    if (error != appleevents::kNoErr) r.SetError(error, text);
    return r;
  };
  // An empty string means the hand-off was taken.
  EXPECT_EQ(AddURLRefusal(reply({"12"})), "");
  EXPECT_EQ(AddURLRefusal(reply({"0", "7"})), "") << "one of a list's URLs added";
  // A new download number counts as taken even when the reply also carries an error.
  EXPECT_EQ(AddURLRefusal(reply({"0", "7"}, -50, "The url entered is invalid.")), "");
  EXPECT_EQ(AddURLRefusal(reply({"0"})), "Truvane did not add the download.");
  // Neither "00" nor "x1" counts as a new download number.
  EXPECT_EQ(AddURLRefusal(reply({"00", "x1"})), "Truvane did not add the download.");
  // An empty list without an error gets the repeated-download words.
  EXPECT_EQ(AddURLRefusal(reply({})),
            "Truvane was handed the same download a moment ago and did not add it again.");
  // An error with an empty list passes its own text through.
  EXPECT_EQ(AddURLRefusal(reply({}, -34, "The change to the downloads could not be saved (disk full).")),
            "The change to the downloads could not be saved (disk full).");
  // A reply with no list at all counts as not added.
  EXPECT_EQ(AddURLRefusal(AppleEvent::MakeReply()), "Truvane did not add the download.");
}

TEST(DuplicateTable, AKeyRemovedIsNoLongerARepeat) {
  DuplicateTable table;
  EXPECT_FALSE(table.CheckAndAdd("a", 1000.0));
  // Remove makes the key new again at once. The add at 1001 therefore re-enters it, and the call
  // at 1002 is a repeat.
  table.Remove("a");
  EXPECT_FALSE(table.CheckAndAdd("a", 1001.0));
  EXPECT_TRUE(table.CheckAndAdd("a", 1002.0));
}

}  // namespace
}  // namespace browserplugin
