#pragma once

// The desk's two robot jobs: the file robot that takes new report files of
// the funds' folders into the journal, and the robot that sends reports and
// follows their status at the bank.
