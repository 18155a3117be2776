#pragma once

// The editors of simple values (text, numbers, dates, Booleans, colours, ...).

class TWinVCLPresenter;

// Registers every simple editor class with the presenter's editor registry.
void RegisterSimpleEditors(TWinVCLPresenter* APresenter);
