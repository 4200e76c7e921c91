#pragma once

// Internal to the Qt layer: where an export is saved.

#include <QString>

#include <functional>

class QWidget;

namespace qtui::detail {

// The files an export writes: the dialog's title and its filter.
struct SaveKind {
    QString title;   // "Salvar como CSV"
    QString filter;  // "Arquivos CSV (*.csv)"
};

// Asks the user by default; tests answer for the dialog. An empty name cancels.
using SaveFileNameHook = std::function<QString(const QString& suggested)>;
void SetSaveFileNameHook(SaveFileNameHook hook);
QString AskSaveFileName(QWidget* parent, const QString& suggested, const SaveKind& kind);

}  // namespace qtui::detail
