#pragma once

// Internal to the Qt layer: the busy indicator shown during synchronous work.

#include <QFrame>

namespace qtui::detail {

// A small frameless window centred over `over` (or the screen). Kind 6 is the look of a
// query ("Consultando..."), any other kind that of processing ("Processando...").
class BusyWindow final : public QFrame {
public:
    BusyWindow(int kind, QWidget* over);
    int Kind() const { return m_kind; }
    QString Message() const;

    // Shows the window and lets it paint before the caller blocks the event loop.
    void ShowNow();

private:
    int m_kind;
    QWidget* m_over;
};

}  // namespace qtui::detail
