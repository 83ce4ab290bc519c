#include "common/WindowStyle.h"

#include "common/basStdComm.h"
#include "platform/widgets/Panel3D.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace WindowStyle {

namespace {

Panel3D* RaisedPanel(QVBoxLayout* form) {
    auto* panel = new Panel3D(form->parentWidget());
    panel->Bevel(Panel3D::Raised);
    form->addWidget(panel);
    return panel;
}

QHBoxLayout* RowPanel(QVBoxLayout* form, Panel3D*& panel, int marginX, int marginY) {
    panel = RaisedPanel(form);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(marginX, marginY, marginX, marginY);
    return row;
}

}  // namespace

void Apply(QWidget* form, std::initializer_list<Panel3D*> backgrounds, std::initializer_list<Panel3D*> captions) {
    const QColor panel(252, 234, 206);
    for (Panel3D* p : backgrounds) p->BackColor(panel);
    for (Panel3D* c : captions) {
        c->BackColor(panel);
        c->ForeColor(QColor(96, 26, 10));
    }
    const QString icon = basStdComm::gstrAppPath + "tavik-icon-bmp.ico";
    if (QFileInfo::exists(icon)) form->setWindowIcon(QIcon(icon));
}

QVBoxLayout* FormLayout(QWidget* form) {
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    return layout;
}

QGridLayout* FieldPanel(QVBoxLayout* form, Panel3D*& panel) {
    panel = RaisedPanel(form);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    return grid;
}

QHBoxLayout* ButtonPanel(QVBoxLayout* form, Panel3D*& panel) { return RowPanel(form, panel, 8, 5); }

Panel3D* ListHeading(QVBoxLayout* form, Panel3D*& panel) {
    QHBoxLayout* row = RowPanel(form, panel, 6, 4);
    Panel3D* group = GroupCaption(panel, 260);
    row->addStretch(1);
    row->addWidget(group);
    return group;
}

QHBoxLayout* ListButtonPanel(QVBoxLayout* form, Panel3D*& panel) { return RowPanel(form, panel, 6, 4); }

Panel3D* GroupCaption(QWidget* panel, int minWidth) {
    auto* caption = new Panel3D("支部名　　グループ名", panel);
    caption->setFixedHeight(24);
    caption->setMinimumWidth(minWidth);
    return caption;
}

Panel3D* FieldCaption(const QString& text, QWidget* panel) {
    auto* caption = new Panel3D(text, panel);
    caption->setFixedSize(76, 24);
    return caption;
}

QPushButton* CommandButton(const QString& caption, QHBoxLayout* row) {
    auto* button = new QPushButton(caption, row->parentWidget());
    button->setMinimumWidth(96);
    row->addWidget(button);
    return button;
}

}  // namespace WindowStyle
