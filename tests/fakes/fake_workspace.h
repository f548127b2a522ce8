/*
 * Stands in for the desktop's workspace while a ScopedFakeWorkspace lives. Each request is
 * appended to a public list the test reads afterwards, and the test sets the answers through
 * public fields before the code runs.
 */
#pragma once
// Records what was asked of the desktop's workspace; copies and trashing succeed unless
// told otherwise, and touch nothing on disk.

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/workspace.h"

namespace fakes {

class FakeWorkspace : public desktop::Workspace {
 public:
  struct Recycle {
    std::string folder;
    std::vector<std::string> names;
    // Defaulted comparison lets a test compare a whole recorded recycle against an expected one.
    bool operator==(const Recycle&) const = default;
  };
  // URLs and file paths land here together, so the order shows how OpenURL and OpenFile calls were
  // interleaved.
  std::vector<std::string> opened;
  std::vector<std::string> mailed;  // mailto: URLs
  std::vector<std::string> revealed;
  std::vector<std::pair<std::string, std::string>> copies;
  std::vector<Recycle> recycles;
  // One answer for all six actions, so a test cannot make a copy fail while a reveal succeeds.
  bool succeed = true;
  // Returned by HasDisplay as is, so a test can run the code as though no display were present.
  bool display = true;
  // Every file gets the same opener; the path is ignored.
  desktop::DocumentOpener opener = desktop::DocumentOpener::kProgram;

  bool OpenURL(const std::string& url) override {
    opened.push_back(url);
    return succeed;
  }
  bool OpenFile(const std::string& path) override {
    opened.push_back(path);
    return succeed;
  }
  bool ComposeMail(const std::string& mailto_url) override {
    mailed.push_back(mailto_url);
    return succeed;
  }
  bool RevealItem(const std::string& path) override {
    revealed.push_back(path);
    return succeed;
  }
  bool CopyItem(const std::string& path, const std::string& folder) override {
    copies.emplace_back(path, folder);
    return succeed;
  }
  bool RecycleItems(const std::string& folder, const std::vector<std::string>& names) override {
    recycles.push_back({folder, names});
    return succeed;
  }
  bool HasDisplay() const override { return display; }
  desktop::DocumentOpener OpenerOfFile(const std::string&) const override { return opener; }
};

class ScopedFakeWorkspace {
 public:
  ScopedFakeWorkspace() {
    auto fake = std::make_unique<FakeWorkspace>();
    fake_ = fake.get();
    previous_ = desktop::WorkspaceSlot::Set(std::move(fake));
  }
  // Puts back whatever the slot held when this object was made.
  ~ScopedFakeWorkspace() { desktop::WorkspaceSlot::Set(std::move(previous_)); }
  FakeWorkspace* operator->() { return fake_; }

 private:
  FakeWorkspace* fake_;
  std::unique_ptr<desktop::Workspace> previous_;
};

}  // namespace fakes
