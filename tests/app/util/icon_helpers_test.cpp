/*
 * Checks the icon helpers against a fake UI service that records each call it gets as a string.
 * Lookups by the extension after the last dot are asked once per extension, bundle icons register
 * only when the fake holds the resource, and drawing is flipped inside a saved graphics state.
 */
#include "app/util/desktop/icon_helpers.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_ui_services.h"

namespace {

TEST(IconHelpers, OneLookUpPerExtensionOfTheLastDot) {
  fakes::ScopedFakeUi fake;
  fake->icons_by_extension["gz"] = std::make_shared<fakes::FakeIcon>("gz");
  util::IconRef a, b;
  EXPECT_EQ(util::GetIconRefForFileName("archive.tar.gz", &a), util::kNoErr);
  EXPECT_EQ(util::GetIconRefForFileName("other.gz", &b), util::kNoErr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "GetIconForExtension gz"), 1);
  EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "GetIconForExtension tar.gz"), 0);

  // Starting from a found icon shows that the failed lookup also clears the output to nullptr.
  util::IconRef none = a;
  EXPECT_EQ(util::GetIconRefForFileName("README", &none), util::kFileNotFoundErr);
  EXPECT_EQ(none, nullptr);
  fake->icons_by_extension[""] = std::make_shared<fakes::FakeIcon>("plain");
  util::GetIconRefForFileName("README", &none);
  util::GetIconRefForFileName("LICENSE", &none);
  // The three calls are the failed README lookup and the two made after the plain icon was added.
  EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "GetIconForExtension "), 3);  // never cached
}

TEST(IconHelpers, BundleIconsAndFlippedDrawing) {
  fakes::ScopedFakeUi fake;
  util::IconRef icon;
  EXPECT_EQ(util::RegisterBundleIcon(ui::kAppSignature, values::FourCC("Stop"), "cancel", &icon),
            util::kFileNotFoundErr);
  EXPECT_EQ(icon, nullptr);
  fake->icon_resources["cancel"] = std::make_shared<fakes::FakeIcon>("cancel");
  EXPECT_EQ(util::RegisterBundleIcon(ui::kAppSignature, values::FourCC("Stop"), "cancel", &icon),
            util::kNoErr);
  EXPECT_EQ(fake->calls.back(), "RegisterIconResource Truv Stop cancel");

  fake->calls.clear();
  EXPECT_EQ(util::DrawIconRefInRect(nullptr, {0, 10, 16, 16}, 0, 0, std::nullopt, 0, nullptr), util::kNoErr);
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_EQ(util::DrawIconRefInRect(nullptr, {0, 10, 16, 16}, 0, 0, std::nullopt, 0, icon), util::kNoErr);
  // 36 is 10 + 10 + 16: translating by it and then scaling by -1 maps the span from 10 to 26 onto
  // itself, upside down.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"SaveGraphicsState", "Translate 0 36", "Scale 1 -1",
                                                   "PlotIcon cancel", "RestoreGraphicsState"}));
}

}  // namespace
