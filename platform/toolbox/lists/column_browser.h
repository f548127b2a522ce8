#pragma once
// The column browser: a tree shown as columns side by side. The first column holds the
// top level; choosing an item that is not a leaf opens a column of its children to the
// right (and closes any further right), so the chosen items from the first column on form
// a path. Each column is titled with the item chosen in the column before it (the first
// with a title of its own).
//
//   Items     are opaque ids (0: the root) that the client describes by callbacks: the
//             children of an item, its title, whether it is a leaf and whether it can be
//             chosen. An item that cannot be chosen is drawn dimmed and takes no click.
//             The tree is read when ReloadData is called, not copied in item by item.
//   Path      is written as the separator before each chosen item's title ("/:a/:b" with
//             the separator "/:"); nothing chosen is the separator alone.
//   Keys      Up and Down move within a column, Right goes into the column the chosen item
//             opened, Left back to the one before; a double click on an item is told to the
//             client (Return goes on to the window, for its default button).
//
// The browser's widget goes into a window by Embed (into a user-pane control); one not
// embedded works all the same off-screen (tests, headless runs).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/drawing/image.h"

namespace toolbox {

class Control;

using BrowserItemID = std::uintptr_t;  // 0: the root

struct ColumnBrowserCallbacks {
  std::function<std::vector<BrowserItemID>(BrowserItemID parent)> children;
  std::function<std::string(BrowserItemID item)> title;
  // A leaf opens no column when chosen; an item that is not may have no children (an
  // empty column).
  std::function<bool(BrowserItemID item)> is_leaf;
  std::function<bool(BrowserItemID item)> selectable;
  // The chosen path changed (by the user, SetPath, SelectPath or a reload).
  std::function<void()> selection_changed;
  // An item was double-clicked or Return was pressed on it.
  std::function<void(BrowserItemID item)> activated;
};

class ColumnBrowser {
 public:
  ColumnBrowser();
  ~ColumnBrowser();
  ColumnBrowser(const ColumnBrowser&) = delete;
  ColumnBrowser& operator=(const ColumnBrowser&) = delete;

  void SetCallbacks(ColumnBrowserCallbacks callbacks);
  void SetPathSeparator(std::string separator);
  const std::string& PathSeparator() const;
  void SetFirstColumnTitle(std::string title);
  // The width of every column (the view scrolls sideways when they do not all fit).
  void SetColumnWidth(int width);

  // Reads the tree again from the callbacks. The chosen path is kept as far as its titles
  // are found again, level by level.
  void ReloadData();

  // The chosen items from the first column on; empty when nothing is chosen.
  std::vector<BrowserItemID> SelectedPath() const;
  // The last chosen item, 0 when none.
  BrowserItemID SelectedItem() const;
  // The titles of the chosen path.
  std::vector<std::string> SelectedTitles() const;
  std::string Path() const;
  // Chooses the items along these titles, level by level, as far as they are found (and
  // can be chosen); nothing found chooses nothing. True when every title was found.
  bool SetPath(const std::string& path);
  bool SelectTitles(const std::vector<std::string>& titles);
  // Chooses this chain of items from the first column on (ids as the callbacks gave them);
  // true when the whole chain is there and can be chosen.
  bool SelectPath(const std::vector<BrowserItemID>& items);
  void ClearSelection();

  // The columns shown: the first, and one right of each chosen item that is not a leaf.
  int ColumnCount() const;
  std::vector<BrowserItemID> ColumnItems(int column) const;
  std::string ColumnTitle(int column) const;
  bool IsItemEnabled(BrowserItemID item) const;

  // ---- Input as a person gives it (tests use these too) ----
  // A click on an item of a shown column: true when it was chosen.
  bool ClickItem(BrowserItemID item);
  bool DoubleClickItem(BrowserItemID item);

  // Scrolls so that the last column shows and gives it the keyboard focus.
  void ScrollToLastColumn();
  bool HasFocus() const;

  // ---- On screen ----
  // Puts the browser into a user-pane control, filling it.
  void Embed(Control& pane);
  // Size of a browser not embedded (tests, grabs).
  void SetSize(int width, int height);
  Image Grab() const;
  bool GrabToPng(const std::string& path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace toolbox
