#pragma once

// Icon stores: folders of PNG files named by image index and resolution.
