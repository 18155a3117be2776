#pragma once

// The framework's drop-down windows: a pop-up form and the pop-up list of
// entities to choose from.

#include <QWidget>
