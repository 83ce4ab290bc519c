#include "platform/base/FileLists.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPointer>
#include <QWidget>

namespace {

// Icons and type names of listed files by their names alone. The icons
// are the style's own, so that a system without an icon theme still has
// them.
class NameOnlyIcons : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override { return QFileIconProvider::icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QString::fromUtf8("フォルダ");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QString::fromUtf8("ファイル") : suffix.toUpper() + QString::fromUtf8(" ファイル");
    }
};

void ListByNamesOnly(QObject* owner) {
    static NameOnlyIcons icons;
    for (QFileSystemModel* model : owner->findChildren<QFileSystemModel*>())
        if (model->iconProvider() != &icons) model->setIconProvider(&icons);
}

// Sees every object of the user-interface thread come and go: a file
// dialog gets its list's icons while it is being built (its list is made
// first, then its widgets, each added as a child, and only then is a
// folder read); any other window when it is first shown.
class Guard : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* dialog = qobject_cast<QFileDialog*>(target)) ListByNamesOnly(dialog);
        } else if (event->type() == QEvent::Polish && target->isWidgetType() &&
                   static_cast<QWidget*>(target)->isWindow()) {
            ListByNamesOnly(target);
        }
        return false;
    }
};

}  // namespace

void GuardFileLists() {
    static QPointer<Guard> guard;
    if (guard || !qApp) return;
    // The desktop's own file dialogs read the files they list.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    guard = new Guard;
    guard->setParent(qApp);
    qApp->installEventFilter(guard);
}
