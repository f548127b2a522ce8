#pragma once
// A row of the list view, internal to the list: the client's item id with its place in the
// tree (its container and its children in row order) and the answers the row gave when it
// was added (whether it is a container and selectable). The Qt model's indexes point at
// these nodes.

#include <vector>

#include "platform/toolbox/lists/list_view.h"

namespace toolbox {

struct ListNode {
  ListItemID id = 0;
  ListNode* parent = nullptr;
  std::vector<ListNode*> children;
  bool open = false;
  bool container = false;
  bool selectable = true;
};

}  // namespace toolbox
