/*
 * Tests for `ServiceSlot`, a per-interface holder that returns a built-in default until an
 * implementation is installed and falls back to it again when given null. The slot registers
 * itself in two process-wide lists: `ServiceSlots`, which says whether the default is in use, and
 * `Seams`, which gives each seam a state and an installer rule. `HookSlot` splits a struct of
 * function members into one seam per member. The lists are shared by the whole process, so each
 * test uses its own slot types or resets the slot it changes.
 */
#include "platform/runtime/seams/service_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/seams/hook_slot.h"
#include "platform/runtime/seams/seam_list.h"

namespace {

class Greeter {
 public:
  virtual ~Greeter() = default;
  virtual const char* Greet() = 0;
};
class SilentGreeter : public Greeter {
 public:
  const char* Greet() override { return ""; }
};
class LoudGreeter : public Greeter {
 public:
  const char* Greet() override { return "hello"; }
};
using GreeterSlot = runtime::ServiceSlot<Greeter, SilentGreeter>;

// Finds the first listed slot whose name contains "Greeter". An unlisted slot fails the test as
// well as returning false.
bool ListedAsDefault() {
  const auto slots = runtime::ServiceSlots();
  auto it = std::find_if(slots.begin(), slots.end(), [](const runtime::ServiceSlotInfo& s) {
    return s.name.find("Greeter") != std::string::npos;
  });
  EXPECT_NE(it, slots.end());
  return it != slots.end() && it->isDefault();
}

TEST(ServiceSlotTest, HoldsTheDefaultUntilInstalledAndPutsItBackForNull) {
  EXPECT_STREQ(GreeterSlot::Get().Greet(), "");
  EXPECT_TRUE(ListedAsDefault());

  // `Set` hands back what the slot held before, here the default `SilentGreeter`.
  auto previous = GreeterSlot::Set(std::make_unique<LoudGreeter>());
  EXPECT_STREQ(GreeterSlot::Get().Greet(), "hello");
  EXPECT_FALSE(GreeterSlot::IsDefault());
  EXPECT_FALSE(ListedAsDefault());
  EXPECT_STREQ(previous->Greet(), "");

  // Null does not leave the slot empty: `Get` serves the default again, and the listing reports it
  // as default.
  GreeterSlot::Set(nullptr);
  EXPECT_STREQ(GreeterSlot::Get().Greet(), "");
  EXPECT_TRUE(ListedAsDefault());
}

// A class that derives from the do-nothing default fills in only what it overrides; the
// seam list tells it from a real implementation.
class PartlyLoudGreeter : public SilentGreeter {};

// The seam whose name ends with `name` (a slot is named by its interface's full name).
const runtime::SeamEntry* FindSeam(const std::string& name) {
  // Matches on a suffix, so "::Greeter" finds the slot whatever namespace its full name carries.
  for (const runtime::SeamEntry& seam : runtime::Seams())
    if (seam.name.size() >= name.size() &&
        seam.name.compare(seam.name.size() - name.size(), name.size(), name) == 0)
      return &seam;
  return nullptr;
}

TEST(ServiceSlotTest, TheSeamListTellsInstalledFromDefaultAndFromDerivedFromDefault) {
  runtime::ListServiceSlot<GreeterSlot>(runtime::PendingOn("the greeting window"));
  const runtime::SeamEntry* seam = FindSeam("::Greeter");
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(seam->rule.installer, runtime::SeamInstaller::kPending);
  EXPECT_STREQ(seam->rule.reason, "the greeting window");

  struct Case {
    std::function<std::unique_ptr<Greeter>()> make;
    runtime::SeamState state;
  };
  // Only null yields `kDefault`. A fresh `SilentGreeter` instance counts as derived from the
  // default, like a subclass that overrides nothing.
  const Case cases[] = {
      {[] { return nullptr; }, runtime::SeamState::kDefault},
      {[] { return std::make_unique<LoudGreeter>(); }, runtime::SeamState::kInstalled},
      {[] { return std::make_unique<PartlyLoudGreeter>(); }, runtime::SeamState::kDerivedFromDefault},
      {[] { return std::make_unique<SilentGreeter>(); }, runtime::SeamState::kDerivedFromDefault},
  };
  for (const Case& c : cases) {
    GreeterSlot::Set(c.make());
    EXPECT_EQ(seam->state(), c.state);
  }
  // Puts the default back so that later tests see the slot as they expect.
  GreeterSlot::Set(nullptr);
}

// Slots of their own, each first touched by the test below.
template <int N>
class Numbered {
 public:
  virtual ~Numbered() = default;
};
template <int N>
class NumberedDefault : public Numbered<N> {};
template <int N>
using NumberedSlot = runtime::ServiceSlot<Numbered<N>, NumberedDefault<N>>;

template <int N>
void Touch() {
  NumberedSlot<N>::Get();
}
template <int... N>
std::vector<void (*)()> Touches(std::integer_sequence<int, N...>) {
  return {&Touch<N>...};
}

// A slot is first touched on whatever thread first needs it: the keychain's thread meets
// the workspace while the main thread meets slots of its own. Every one is listed once,
// and the list survives the two growing it at once.
TEST(ServiceSlotTest, SlotsFirstTouchedOnTwoThreadsAtOnceAreEachListedOnce) {
  // The integer sequence produces 400 distinct slot types. Each thread gets a `Touch` for every
  // other index, so no slot is touched on both threads.
  constexpr int kSlots = 400;
  const std::vector<void (*)()> touches = Touches(std::make_integer_sequence<int, kSlots>{});
  std::atomic<int> ready{0};
  auto touch = [&](std::size_t parity) {
    ready.fetch_add(1);
    // Spins until both threads have arrived, so their first touches, and the list growth they
    // cause, overlap.
    while (ready.load() < 2) {
    }
    for (std::size_t i = parity; i < touches.size(); i += 2) touches[i]();
  };
  std::thread other(touch, 1);
  touch(0);
  other.join();
  std::multiset<std::string> names;
  for (const runtime::ServiceSlotInfo& slot : runtime::ServiceSlots())
    if (slot.name.find("Numbered<") != std::string::npos) names.insert(slot.name);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kSlots));
  // A set with as many names as the multiset proves no slot was listed twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

struct DoorHooks {
  std::function<void()> open;
  std::function<bool(int)> lock;
};
using DoorHooksSlot = runtime::HookSlot<DoorHooks>;

// Each hook member gets its own seam, named by the struct's name, a dot and the member. Assigning
// one member marks only that member as installed, and `Reset` returns them all to the default.
TEST(HookListTest, EachMemberIsListedAndReportedOnItsOwn) {
  runtime::ListHooks<DoorHooksSlot>(
      "test::DoorHooks", {{"open", &DoorHooks::open, runtime::AtStartUp()},
                          {"lock", &DoorHooks::lock, runtime::DefaultServes("doors stay unlocked")}});
  const runtime::SeamEntry* open = FindSeam("test::DoorHooks.open");
  const runtime::SeamEntry* lock = FindSeam("test::DoorHooks.lock");
  ASSERT_TRUE(open && lock);
  EXPECT_EQ(lock->rule.installer, runtime::SeamInstaller::kDefaultServes);
  EXPECT_EQ(open->state(), runtime::SeamState::kDefault);
  DoorHooksSlot::Get().open = [] {};
  EXPECT_EQ(open->state(), runtime::SeamState::kInstalled);
  EXPECT_EQ(lock->state(), runtime::SeamState::kDefault);
  DoorHooksSlot::Reset();
  EXPECT_EQ(open->state(), runtime::SeamState::kDefault);
}

}  // namespace
