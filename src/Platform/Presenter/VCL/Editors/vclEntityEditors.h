#pragma once

// The editors of object fields: a drop-down with a pop-up list of
// candidates, a permanent list, a link.

class TWinVCLPresenter;

// Registers the object-field editor classes with the presenter's registry.
void RegisterEntityEditors(TWinVCLPresenter* APresenter);
