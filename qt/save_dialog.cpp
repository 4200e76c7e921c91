/*
 * Asks where to save an export, through Qt's file dialog starting in the home directory, or
 * through the hook when one is set.
 */
#include "qt/save_dialog.h"

#include <QDir>
#include <QFileDialog>

namespace qtui::detail {

namespace {

// A function-local static, so it is built on first use.
SaveFileNameHook& Hook() {
    static SaveFileNameHook hook;
    return hook;
}

}  // namespace

void SetSaveFileNameHook(SaveFileNameHook hook) {
    Hook() = std::move(hook);
}

QString AskSaveFileName(QWidget* parent, const QString& suggested, const SaveKind& kind) {
    if (Hook()) {
        return Hook()(suggested);
    }
    return QFileDialog::getSaveFileName(parent, kind.title, QDir::home().filePath(suggested),
                                        kind.filter + QStringLiteral(";;Todos os arquivos (*)"));
}

}  // namespace qtui::detail
