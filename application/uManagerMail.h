#pragma once

// The fund manager's mail: a short notice when a report is accepted by the
// bank or given up with an error.

#include <QString>

class TDomain;
class TEntity;

// Mails the manager of the report's fund (the employee's "Email") the fund,
// the outgoing number, the report's state and, when ACause is given, why it
// failed — only while the settings' "NotifyManagers" is on. Main thread. The
// mail goes out as a task of the domain: nothing here waits for the server,
// and nothing raises. Every notice sent or not sent is a line of the
// domain's log. True when a send was started.
bool NotifyFundManager(TDomain* ADomain, TEntity* AReport, const QString& ACause = QString());
