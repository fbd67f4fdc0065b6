#pragma once
// Boxes whose action follows the user's click rather than their state: the
// action runs on the click, and on the release of any other mouse button
// over the box, which ticks nothing.

#include <functional>

class QAbstractButton;
class QObject;

// The action goes with context (it ends when context is destroyed).
void OnBoxReleased(QAbstractButton *box, QObject *context, std::function<void()> action);
