/*
 * Builds a tab-separated report of every seam and writes it to a file when asked. ListEverySeam
 * registers each subsystem's seams once. ServicesReportText walks runtime::Seams() first, then
 * adds any service slot no list named. WriteServicesReportIfAsked turns that text into a file at
 * the path the environment variable gives. The listing must run before the walk, so
 * ServicesReportText calls ListEverySeam itself.
 */
#include "app/shell/startup/services_report.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/browser/seam_list.h"
#include "app/engine/seam_list.h"
#include "app/queue/seam_list.h"
#include "app/sharing/seam_list.h"
#include "app/ui/seam_list.h"
#include "app/upload/seam_list.h"
#include "app/util/seam_list.h"
#include "platform/desktop/seam_list.h"
#include "platform/runtime/seams/seam_list.h"
#include "platform/runtime/seams/service_slot.h"
#include "platform/toolbox/seam_list.h"

namespace shell {

namespace {

// A value outside the three enumerators falls back to "default", so every line still gets a state
// word.
const char* StateText(runtime::SeamState state) {
  switch (state) {
    case runtime::SeamState::kInstalled:
      return "installed";
    case runtime::SeamState::kDefault:
      return "default";
    case runtime::SeamState::kDerivedFromDefault:
      return "derived from its default";
  }
  return "default";
}

// kDefaultServes and kPending append the rule's reason after a colon. An installer outside the
// enumerators gives an empty field.
std::string RuleText(const runtime::SeamRule& rule) {
  switch (rule.installer) {
    case runtime::SeamInstaller::kAtStartUp:
      return "at start-up";
    case runtime::SeamInstaller::kWithDisplay:
      return "with a display";
    case runtime::SeamInstaller::kDefaultServes:
      return std::string("the default serves: ") + rule.reason;
    case runtime::SeamInstaller::kPending:
      return std::string("pending on: ") + rule.reason;
  }
  return "";
}

}  // namespace

void ListEverySeam() {
  // The function-local static runs the lambda once, with thread-safe initialisation. Repeated
  // reports therefore never list a subsystem's seams twice.
  static const bool listed = [] {
    util::ListSeams();
    engine::ListSeams();
    queue::ListSeams();
    upload::ListSeams();
    sharing::ListSeams();
    browser::ListSeams();
    ui::ListSeams();
    desktop::ListSeams();
    toolbox::ListSeams();
    return true;
  }();
  (void)listed;
}

std::string ServicesReportText() {
  ListEverySeam();
  std::string text;
  std::set<std::string> listed;
  for (const runtime::SeamEntry& seam : runtime::Seams()) {
    listed.insert(seam.name);
    text += seam.name + "\t" + StateText(seam.state()) + "\t" + RuleText(seam.rule) + "\n";
  }
  // A slot used without being listed beside its definition has no installer on record.
  for (const runtime::ServiceSlotInfo& slot : runtime::ServiceSlots()) {
    if (listed.count(slot.name)) continue;
    text += slot.name + (slot.isDefault() ? "\tdefault" : "\tinstalled") + "\tunlisted\n";
  }
  return text;
}

void WriteServicesReportIfAsked() {
  const char* path = std::getenv(kServicesReportVariable);
  // An unset or empty variable means no report is wanted.
  if (path == nullptr || *path == '\0') return;
  const std::string text = ServicesReportText();
  std::FILE* file = std::fopen(path, "w");
  // A short write counts as a failure. fclose's result is checked too, because buffered data can
  // fail to reach the file only when it is closed.
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) std::fprintf(stderr, "truvane: cannot write the services report to %s\n", path);
}

}  // namespace shell
