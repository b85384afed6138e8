// Keyboard helpers: a key that is down at the moment of the call becomes a press of Tab, so that the
// focus moves on to the next control of the window's tab order.
#pragma once

class QWidget;

namespace kestova {
// Down arrow. Returns 1 when Tab was sent, 0 when the key is not down (nothing is sent then).
int on_udownarrow();
// Right arrow only; the Left arrow is not handled.
int on_rleftarrow();
// Enter (either Return or the keypad's Enter).
int on_enterdown();

// Enter in `field` moves the focus on to the next control of the tab order, or to `to` when given. The
// field handles the key first (an edit's `modified` handler runs); where that put the focus elsewhere or
// showed a message, the focus stays where it was put.
void enter_moves_on(QWidget* field, QWidget* to = nullptr);
}  // namespace kestova
