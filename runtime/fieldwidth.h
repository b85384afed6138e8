// Field widths for the texts they hold.
#pragma once
#include <QString>

class QLineEdit;

namespace rt {
// Widens a field placed in layout units so that `longest`, the longest value it takes, shows whole in its
// font (the design sizes were made for a narrower face).
void fitWidth(QLineEdit* field, const QString& longest);
}  // namespace rt
