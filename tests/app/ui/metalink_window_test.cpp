// The metalink selection window drawn off-screen: one labelled box per file, and OK adds
// only the checked ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/queue/metalink/metalink.h"
#include "app/ui/metalink/metalink_window.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "tests/app/queue/queue_test_support.h"

namespace ui {
namespace {

using queue::gQueueItems;
using queue::MetalinkError;
using queue::TRMetalink;

// Builds a version 3.0 metalink document. `extra` goes before <files>, for example a description,
// and nothing is escaped, so names and urls must already be valid XML text.
std::string Doc(const std::string& files, const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink version=\"3.0\" "
         "xmlns=\"http://www.metalinker.org/\">" +
         extra + "<files>" + files + "</files></metalink>";
}

// One file element; `more` holds elements such as size, os, language or version, placed before the
// resources.
std::string File(const std::string& name, const std::string& urls, const std::string& more = "") {
  return "<file name=\"" + name + "\">" + more + "<resources>" + urls + "</resources></file>";
}

class MetalinkWindowTest : public queue::testing_support::QueueTest {};

TEST_F(MetalinkWindowTest, AddsOnlyCheckedFilesAndIsGrabbed) {
  // The off-screen platform is set before Application::Shared() creates the application, because
  // Qt reads it at start-up.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  toolbox::Application::Shared();
  std::optional<MetalinkError> error;
  auto m = TRMetalink::metalinkWithData(
      Doc(File("first.iso", "<url>http://one/1</url>", "<size>734003200</size><os>Linux</os>") +
              File("second.iso", "<url>http://one/2</url>", "<language>de</language><version>2</version>") +
              File("third.txt", "<url>http://one/3</url>"),
          "<description>Three example files</description>"),
      error);
  ASSERT_TRUE(m);
  auto controller = ShowMetalinkWindow(std::move(m));
  ASSERT_TRUE(controller && controller->window());
  // Three files give three boxes, so index 2 must exist.
  ASSERT_TRUE(controller->FileCheckBox(2));
  const std::string label = MetalinkFileLabel(controller->metalink().files()[0]);
  EXPECT_EQ(controller->FileCheckBox(0)->Text(), label);
  // The label starts with the name and two blanks and carries the os element as "[Linux]".
  EXPECT_EQ(label.rfind("first.iso  (", 0), 0u);
  EXPECT_NE(label.find("[Linux]"), std::string::npos);
  // The expected queue of first and third shows the boxes start unchecked and a click checks them.
  controller->FileCheckBox(0)->Click();
  controller->FileCheckBox(2)->Click();
  const std::string png = testsupport::MakeTempDir("metalinkwindow") + "/metalink.png";
  EXPECT_TRUE(controller->window()->GrabToPng(png));
  // TRUVANE_KEEP_GRABS names a folder that keeps the picture for a look after the run.
  if (const char* keep = std::getenv("TRUVANE_KEEP_GRABS"))
    std::filesystem::copy_file(png, std::string(keep) + "/metalink.png",
                               std::filesystem::copy_options::overwrite_existing);
  auto window = controller->window();
  // OK releases the window and queues only the checked files.
  window->ProcessCommand(toolbox::kCommandOK);
  EXPECT_TRUE(window->IsReleased());
  ASSERT_EQ(gQueueItems.size(), 2u);
  std::vector<std::string> names;
  for (const auto& [uid, w] : gQueueItems) names.push_back(w->filename());
  // The queue is iterated in uid order, not file order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first.iso", "third.txt"}));
}

}  // namespace
}  // namespace ui
