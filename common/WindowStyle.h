// The one look of every window: background panels in RGB(252,234,206),
// caption panels (group name, mode) on that colour with text in
// RGB(96,26,10), and the window icon "tavik-icon-bmp.ico" of the
// application folder.
//
// The dialogs and list windows are also built in one frame: the window laid
// out top to bottom (margins 6, 4 between the parts), its panels raised and
// added to that layout in the order they are made. A dialog has a panel of
// fields on a grid and below it a panel of command buttons; a list window a
// heading with the group caption at its right, the list, and a panel of
// command buttons.
#pragma once
#include <QString>
#include <cstddef>
#include <initializer_list>

class Panel3D;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace WindowStyle {

void Apply(QWidget* form, std::initializer_list<Panel3D*> backgrounds, std::initializer_list<Panel3D*> captions);

// The window's own layout, top to bottom.
QVBoxLayout* FormLayout(QWidget* form);
// A dialog's panel of fields: they are placed on the grid returned
// (margins 8, 6, 8, 8; 6 between columns, 5 between rows).
QGridLayout* FieldPanel(QVBoxLayout* form, Panel3D*& panel);
// A dialog's panel of command buttons: they go in the row returned.
QHBoxLayout* ButtonPanel(QVBoxLayout* form, Panel3D*& panel);
// A list window's heading panel; gives its group caption.
Panel3D* ListHeading(QVBoxLayout* form, Panel3D*& panel);
// A list window's panel of command buttons: they go in the row returned.
QHBoxLayout* ListButtonPanel(QVBoxLayout* form, Panel3D*& panel);

// The caption of the branch and group names, 24 high, at least minWidth
// wide; the window fills it in when it loads.
Panel3D* GroupCaption(QWidget* panel, int minWidth);
// The caption in front of a field, 76 x 24.
Panel3D* FieldCaption(const QString& text, QWidget* panel);
template <std::size_t N>
void FieldCaptions(QWidget* panel, const char* const (&texts)[N], Panel3D* (&captions)[N]) {
    for (std::size_t i = 0; i < N; ++i) captions[i] = FieldCaption(QString::fromUtf8(texts[i]), panel);
}
// A command button added at the end of a button row, at least 96 wide.
QPushButton* CommandButton(const QString& caption, QHBoxLayout* row);

}  // namespace WindowStyle
