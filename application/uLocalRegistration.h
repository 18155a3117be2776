#pragma once

// Records a sent report in the company's registration database.
