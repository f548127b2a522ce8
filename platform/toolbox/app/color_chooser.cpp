/*
 * Answers a colour request in a fixed order: a test's replacement chooser when one is set, an
 * immediate logged cancel when nobody can answer, else Qt's modal colour dialog with opacity. The
 * replacement lives in a function-local static that SetColorChooser swaps.
 */
#include "platform/toolbox/app/color_chooser.h"

#include <QColor>
#include <QColorDialog>
#include <QString>
#include <utility>

#include "platform/desktop/unattended_questions.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {
namespace {

ColorChooser& Replacement() {
  static ColorChooser chooser;
  return chooser;
}

std::optional<Color> RunDialog(const ColorRequest& request) {
  QColor initial;
  // Each part is narrowed to float for Qt's floating-point setter.
  initial.setRgbF(static_cast<float>(request.initial.red), static_cast<float>(request.initial.green),
                  static_cast<float>(request.initial.blue), static_cast<float>(request.initial.alpha));
  const QColor chosen =
      QColorDialog::getColor(initial, request.parent ? request.parent->widget() : nullptr,
                             QString::fromStdString(request.title), QColorDialog::ShowAlphaChannel);
  // An invalid colour is how the dialog says it was cancelled.
  if (!chosen.isValid()) return std::nullopt;
  return Color{chosen.redF(), chosen.greenF(), chosen.blueF(), chosen.alphaF()};
}

}  // namespace

std::optional<Color> ChooseColor(const ColorRequest& request) {
  // An empty std::function tests false, so installing an empty chooser brings back the checks
  // below.
  if (Replacement()) return Replacement()(request);
  if (NobodyToAsk()) {
    LogUnattendedQuestion(
        desktop::UnattendedQuestionLine("Colour dialog", UnattendedReason(), "cancelled", {request.title}));
    return std::nullopt;
  }
  return RunDialog(request);
}

ColorChooser SetColorChooser(ColorChooser chooser) {
  // The displaced chooser goes back to the caller, who can reinstall it later.
  return std::exchange(Replacement(), std::move(chooser));
}

}  // namespace toolbox
