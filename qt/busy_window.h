#pragma once

// Internal to the Qt layer: the busy indicator shown during synchronous work.

#include <QFrame>

namespace qtui::detail {

// A small raised frame centred over `over`, drawn inside `over`'s window rather than as a
// window of its own: a modal box opened meanwhile is then always above it and takes the
// mouse, whatever the window manager does with stay-on-top windows. Without a visible `over`
// it is a frameless window centred on the screen. Kind 6 is the look of a query
// ("Consultando..."), any other kind that of processing ("Processando...").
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
