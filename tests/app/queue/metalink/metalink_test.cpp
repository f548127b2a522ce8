// Metalink files: what is read from a document, what is refused (hostile documents
// included), and what is added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/engine/http/http_response_names.h"
#include "app/queue/metalink/metalink.h"
#include "app/queue/services/metalink_choice_service.h"
#include "tests/app/queue/queue_test_support.h"
#include "tests/fakes/fake_ui_services.h"

namespace queue {
namespace {

// Wraps file elements in a version 3.0 metalink document with its namespace; extra goes before the
// files element.
std::string Doc(const std::string& files, const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\" "
         "xmlns=\"http://www.metalinker.org/\">" +
         extra + "<files>" + files + "</files></metalink>";
}

// more goes before resources, where size, platform and verification elements are placed.
std::string File(const std::string& name, const std::string& urls, const std::string& more = "") {
  return "<file name=\"" + name + "\">" + more + "<resources>" + urls + "</resources></file>";
}

// On failure the result is null and error says why.
std::unique_ptr<TRMetalink> Read(const std::string& text, std::optional<MetalinkError>& error) {
  return TRMetalink::metalinkWithData(text, error);
}

TEST(Metalink, ReadsFilesMirrorsSizesAndChecksums) {
  std::optional<MetalinkError> error;
  // URLs are trimmed and kept only when usable: the rsync mirror, the gopher URL typed http and
  // the text that is no URL are dropped, leaving the http and the untyped ftp mirrors.
  auto m = Read(Doc(File("a.iso",
                         "<url type=\"http\">\n  http://one.example/a.iso  </url>"
                         "<url type=\"rsync\">rsync://r.example/a.iso</url>"
                         "<url>ftp://two.example/a.iso</url>"
                         "<url type=\"http\">gopher://x/a.iso</url>"
                         "<url type=\"https\">not a url</url>",
                         "<size> 1234 </size><os>Linux-x86</os><language>en</language><version>1.0</version>"
                         "<verification><hash type=\"md5\">abc</hash><hash type=\"sha256\">zzz</hash>"
                         "<hash type=\"sha1\"> def </hash></verification>") +
                        File("only-rsync.bin", "<url type=\"rsync\">rsync://r/x</url>") +
                        File("zero.bin", "<url>http://h/zero</url>", "<size>0</size>"),
                    "<description> Two files </description>"),
                error);
  ASSERT_TRUE(m) << error->description;
  EXPECT_EQ(m->description(), "Two files");
  ASSERT_EQ(m->files().size(), 2u) << "the file with only rsync mirrors is left out";
  const auto& a = m->files()[0];
  EXPECT_EQ(a.fileName(), "a.iso");
  ASSERT_EQ(a.urls().size(), 2u);
  EXPECT_EQ(a.urls()[0].String(), "http://one.example/a.iso");
  EXPECT_EQ(a.urls()[1].String(), "ftp://two.example/a.iso");
  EXPECT_EQ(a.checksum(), "sha1;def") << "md5 then sha1 gives sha1";
  EXPECT_EQ(a.fileSize(), 1234);
  EXPECT_EQ(a.platform(), "Linux-x86");
  EXPECT_EQ(a.language(), "en");
  EXPECT_EQ(a.version(), "1.0");
  // Files are read disabled and must be enabled before they are added.
  EXPECT_FALSE(a.enabled());
  EXPECT_EQ(m->files()[1].fileSize(), 0) << "a size of 0 leaves the size unknown";
  EXPECT_FALSE(m->files()[1].checksum());
}

TEST(Metalink, RefusesWhatItCannotUse) {
  // No files element gives kMetalinkNoFiles; a file list with nothing usable, or an empty one,
  // gives kMetalinkNoUsableFile.
  const struct {
    std::string text;
    std::string domain;
    int code;
  } cases[] = {
      {"<metalink><file name=\"a\"/></metalink>", kMetalinkErrorDomain, kMetalinkNoFiles},
      {Doc(File("a", "<url type=\"rsync\">rsync://r/a</url>")), kMetalinkErrorDomain, kMetalinkNoUsableFile},
      {Doc(""), kMetalinkErrorDomain, kMetalinkNoUsableFile},
      {"<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\"><file name=\"a\"><url>http://h/a</url></file>"
       "</metalink>",
       kMetalinkErrorDomain, kMetalinkVersion4},
      {"<metalink><files>", kXMLErrorDomain, 0},
      {"", kXMLErrorDomain, 0},
  };
  for (const auto& c : cases) {
    std::optional<MetalinkError> error;
    EXPECT_FALSE(Read(c.text, error)) << c.text;
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->domain, c.domain) << c.text;
    // Code 0 marks the XML cases, whose code comes from the parser and isn't checked.
    if (c.code != 0) {
      EXPECT_EQ(error->code, c.code) << c.text;
    }
  }
}

TEST(Metalink, HostileDocumentsAreRefusedCleanly) {
  const std::string good = Doc(File("a", "<url>http://h/a</url>"));
  // deep opens 100000 elements and never closes them; wide holds one file more than
  // kMaxMetalinkFiles.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<d>";
  std::string wide = "<metalink><files>";
  for (std::size_t i = 0; i <= kMaxMetalinkFiles; ++i)
    wide += "<file name=\"f\"><resources><url>http://h/f</url></resources></file>";
  wide += "</files></metalink>";
  // Code -1 accepts any code, so only a refusal is required; any document type declaration is
  // refused with kMetalinkDocumentType, even one without entities.
  const struct {
    std::string name;
    std::string text;
    int code;
  } cases[] = {
      {"entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<metalink><files><file "
       "name=\"&b;\"><resources><url>http://h/a</url></resources></file></files></metalink>",
       kMetalinkDocumentType},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<metalink><files><file "
       "name=\"&x;\"><resources><url>http://h/a</url></resources></file></files></metalink>",
       kMetalinkDocumentType},
      {"document type only", "<!DOCTYPE metalink SYSTEM \"http://127.0.0.1:1/m.dtd\">" + good,
       kMetalinkDocumentType},
      {"huge", good + std::string(kMaxMetalinkBytes, ' '), kMetalinkTooLarge},
      {"deep", "<metalink><files>" + deep, -1},
      {"deep and closed", "<metalink><x>" + deep.substr(0, 3 * 40) + std::string(40, ' ') + "</x></metalink>",
       -1},
      {"many files", wide, kMetalinkTooManyFiles},
  };
  for (const auto& c : cases) {
    std::optional<MetalinkError> error;
    EXPECT_FALSE(Read(c.text, error)) << c.name;
    ASSERT_TRUE(error) << c.name;
    if (c.code >= 0) {
      EXPECT_EQ(error->code, c.code) << c.name;
    }
  }
  // A properly nested deep document is refused for its depth.
  std::string nested = "<metalink><files>";
  for (int i = 0; i < 40; ++i) nested += "<d>";
  for (int i = 0; i < 40; ++i) nested += "</d>";
  nested += "</files></metalink>";
  std::optional<MetalinkError> error;
  EXPECT_FALSE(Read(nested, error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kMetalinkTooDeep);
}

// A metalink's names follow the rule of every name from outside: the same text a server
// gives in its Content-Disposition gives the same file name.
TEST(Metalink, NamesBecomeFileNamesByTheRuleOfNamesFromOutside) {
  // nullopt means no usable name, and the metalink file then gets an empty name.
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"a.iso", "a.iso"},
      {"sub/dir/ml-sub.bin", "sub_dir_ml-sub.bin"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"/abs/x", "_abs_x"},
      {"..", std::nullopt},
      {".hidden", "hidden"},
      {"a\x01"
       "b\x7f.bin",
       "ab.bin"},
      {"  ", std::nullopt},
      {"c:\\x", "c__x"},
      {"what?.bin", "what?.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::optional<MetalinkError> error;
    auto m = Read(Doc(File(c.in, "<url>http://one.example/f</url>")), error);
    ASSERT_TRUE(m) << error->description;
    ASSERT_EQ(m->files().size(), 1u);
    EXPECT_EQ(m->files()[0].fileName(), c.out.value_or(""));
    // The metalink reader and the download name rule must agree on every case.
    EXPECT_EQ(engine::SanitizeDownloadFileName(c.in), c.out) << "Content-Disposition gives the same name";
  }
  std::optional<MetalinkError> error;
  // A 1000-character name is cut to at most 244 bytes.
  auto m = Read(Doc(File(std::string(1000, 'x'), "<url>http://one.example/f</url>")), error);
  ASSERT_TRUE(m);
  EXPECT_LE(m->files()[0].fileName().size(), 244u);
}

// Uses the queue fixture so added downloads land in a fresh gQueueItems.
class MetalinkAddTest : public testing_support::QueueTest {};

TEST_F(MetalinkAddTest, EnabledFilesAreAddedWithAllMirrorsSizeNameAndChecksum) {
  std::optional<MetalinkError> error;
  auto m = Read(Doc(File("../x.iso", "<url>http://one/a</url><url>ftp://two/a</url>",
                         "<size>99</size><verification><hash type=\"md5\">0123</hash></verification>") +
                    File("b.bin", "<url>http://one/b</url>")),
                error);
  ASSERT_TRUE(m);
  // Neither file is enabled yet.
  EXPECT_TRUE(m->addEnabledFiles().empty()) << "nothing is added when nothing is enabled";
  EXPECT_TRUE(gQueueItems.empty());
  // Only the first file is enabled, so b.bin is not added.
  m->files()[0].setEnabled(true);
  const auto added = m->addEnabledFiles();
  ASSERT_EQ(added.size(), 1u);
  auto w = LookUpDownloadWrapper(added[0]);
  ASSERT_TRUE(w);
  // Each mirror becomes a URL entry, in document order.
  ASSERT_EQ(w->URLData().size(), 2u);
  EXPECT_EQ(*w->URLData()[1].Find("url"), values::Value("ftp://two/a"));
  EXPECT_EQ(w->fileSize(), 99);
  EXPECT_EQ(w->filename(), "_x.iso");
  EXPECT_EQ(w->element().checksum, "md5;0123");
  EXPECT_TRUE(w->element().batchID.has_value());
}

TEST_F(MetalinkAddTest, AnInvalidFileShowsTheAlert) {
  fakes::ScopedFakeUi ui;
  const std::string path = testsupport::MakeTempDir("metalink") + "/bad.metalink";
  testsupport::WriteFile(path, Doc(File("a", "<url type=\"rsync\">rsync://r/a</url>")));
  // A file with only an rsync mirror can't be used, so opening it shows one alert and adds
  // nothing.
  OpenMetalinkFile(files::FileRef(path));
  ASSERT_EQ(ui->alerts.size(), 1u);
  EXPECT_EQ(ui->alerts[0].message, "bad.metalink does not appear to be a valid metalink file.");
  EXPECT_TRUE(ui->alerts[0].explanation.has_value());
  EXPECT_TRUE(gQueueItems.empty());
}

// The alert names the file; its explanation says what was wrong where the reader can tell.
TEST_F(MetalinkAddTest, TheAlertOfARefusedFileSaysWhy) {
  // nullopt means the alert has no explanation: the damaged case is the document cut at 90
  // characters, and a Metalink 4 namespace is recognised whether or not its elements carry a
  // prefix.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> explanation;
  } cases[] = {
      {"damaged.metalink", Doc(File("a", "<url>http://h/a</url>")).substr(0, 90), std::nullopt},
      {"four.metalink",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">"
       "<file name=\"a.iso\"><size>10</size><url>http://h/a.iso</url></file></metalink>",
       "It is a Metalink 4 file (RFC 5854). Only metalink files of version 3.0 can be read."},
      {"prefixed-four.metalink",
       "<m:metalink xmlns:m=\"urn:ietf:params:xml:ns:metalink\"><m:file name=\"a\"><m:url>http://h/a</m:url>"
       "</m:file></m:metalink>",
       "It is a Metalink 4 file (RFC 5854). Only metalink files of version 3.0 can be read."},
  };
  for (const auto& c : cases) {
    // A new fake UI for each case, so the alert count is per file.
    fakes::ScopedFakeUi ui;
    const std::string path = testsupport::MakeTempDir("metalink") + "/" + c.name;
    testsupport::WriteFile(path, c.text);
    OpenMetalinkFile(files::FileRef(path));
    ASSERT_EQ(ui->alerts.size(), 1u) << c.name;
    EXPECT_EQ(ui->alerts[0].message, std::string(c.name) + " does not appear to be a valid metalink file.");
    EXPECT_EQ(ui->alerts[0].explanation, c.explanation) << c.name;
    EXPECT_TRUE(gQueueItems.empty()) << c.name;
  }
}

// Nobody can be asked before a window installs its choice: every file is added.
TEST_F(MetalinkAddTest, WithoutAWindowEveryFileIsChosen) {
  // Checked first so the result cannot come from a choice some other test installed.
  ASSERT_TRUE(MetalinkChoiceServiceSlot::IsDefault());
  const std::string path = testsupport::MakeTempDir("metalink") + "/two.metalink";
  testsupport::WriteFile(path,
                         Doc(File("a", "<url>http://one/a</url>") + File("b", "<url>http://one/b</url>")));
  OpenMetalinkFile(files::FileRef(path));
  // Both files in the document were added.
  EXPECT_EQ(gQueueItems.size(), 2u);
}

}  // namespace
}  // namespace queue
