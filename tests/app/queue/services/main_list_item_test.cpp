// A list row holds its record with its type: its kind is the type it holds, and reading
// it as another kind is refused instead of reading one record as another.

#include "app/queue/services/main_list_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/queue/services/history_filter_rows_service.h"

namespace queue {
namespace {

class Day : public HistoryDayRow {
 public:
  std::uint32_t day() const override { return 86400; }
  int itemCount() const override { return 2; }
  bool open() const override { return true; }
};

class Filter : public FilterRow {
 public:
  std::string name() const override { return "Pictures"; }
  bool open() const override { return false; }
};

TEST(MainListItem, TheKindIsTheKindOfTheRecordHeld) {
  auto day = std::make_shared<Day>();
  const MainListItem dayRow = MakeListItem(std::static_pointer_cast<HistoryDayRow>(day));
  const MainListItem filterRow =
      MakeListItem(std::static_pointer_cast<FilterRow>(std::make_shared<Filter>()));
  EXPECT_EQ(dayRow.kind(), RowKind::kHistoryDay);
  EXPECT_EQ(filterRow.kind(), RowKind::kFilter);
  EXPECT_EQ(dayRow.as<HistoryDayRow>().day(), 86400u);
  EXPECT_EQ(dayRow.id(), reinterpret_cast<std::uintptr_t>(day.get()));
  EXPECT_TRUE(dayRow.hasRecord());
  EXPECT_FALSE(MainListItem().hasRecord());
}

TEST(MainListItem, ARecordIsNeverReadAsAnotherKind) {
  const MainListItem dayRow = MakeListItem(std::static_pointer_cast<HistoryDayRow>(std::make_shared<Day>()));
  EXPECT_EQ(dayRow.shared<FilterRow>(), nullptr);
  EXPECT_NE(dayRow.shared<HistoryDayRow>(), nullptr);
  EXPECT_DEATH((void)dayRow.as<FilterRow>().name(), "");
}

}  // namespace
}  // namespace queue
