#pragma once

// The alignment rules of design controls (Align, Anchors, Margins) over Qt
// widgets, which have none of their own.
