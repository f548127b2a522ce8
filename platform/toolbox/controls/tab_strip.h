#pragma once
// A row of tabs that switches between views laid over one another: the window owns the
// views (user panes with the same bounds) and shows the one the chosen tab stands for when
// the strip tells it of a change. Tabs are numbered from 0 in the order they were added.
//
// The strip's widget goes into a window by Embed (into a user-pane control); one not
// embedded works all the same off-screen.

#include <functional>
#include <memory>
#include <string>

#include "platform/toolbox/drawing/image.h"

namespace toolbox {

class Control;

class TabStrip {
 public:
  TabStrip();
  ~TabStrip();
  TabStrip(const TabStrip&) = delete;
  TabStrip& operator=(const TabStrip&) = delete;

  void AddTab(const std::string& title);
  int TabCount() const;
  std::string TabTitle(int index) const;
  int CurrentIndex() const;
  // Chooses a tab without telling the handler (the window sets its own state).
  void SetCurrentIndex(int index);
  // Told when a person chooses another tab, with the tab left and the tab chosen.
  void SetChangedHandler(std::function<void(int previous, int current)> handler);
  // A click on a tab as a person makes it (tests use it too).
  void ClickTab(int index);

  void Embed(Control& pane);
  Image Grab() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolbox
