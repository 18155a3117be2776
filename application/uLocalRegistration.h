#pragma once

// Records a sent report in the company's registration database: a PostgreSQL
// procedure outside the desk, reached with the settings' connection.

#include <QString>

#include "src/Platform/uVariant.h"

class TChangeHolder;
class TEntity;
class TUserSession;

// The libpq keyword string of the settings record's registration database:
// host (a "server,port" form gives the port too), dbname, and user and
// password unless the connection is trusted; each value quoted, so nothing in
// a value adds a keyword. Empty when the trimmed server or database is empty.
QString BuildRegConnectionString(const TEntity* ASettings);

// The procedure's name as a statement may carry it: "name" or "schema.name",
// each part [A-Za-z_][A-Za-z0-9_]*, quoted and matched as PostgreSQL matches
// an unquoted name (letters folded to lower case). Empty for anything else.
QString RegProcedureName(const QString& ASPName);

// The document date the registration passes: an outgoing number
// "yymmdd/hhnnss" gives that moment (a year above 69 in the 1900s, else in
// the 2000s; EConvertError when it is no valid moment), any other number the
// outgoing date itself.
Variant RegDocDate(const QString& ADocNo, const Variant& AOutgoingDate);

// Calls the settings' procedure for the report in a transaction of its own
// and then marks the report registered (IsRegistered) in a logged
// modification of ASession under AParentHolder. Raises when the connection or
// procedure is not configured and when the call fails (rolled back). False
// when the call was committed but the mark could not be saved: that is
// written to the domain's log, and the caller should tell the user.
bool RegisterReportLocally(TUserSession* ASession, TEntity* AReport, TChangeHolder* AParentHolder);

// Whether the settings record's registration database can be reached; the
// record's RegIsVerified follows the answer (a logged modification of
// ASession under AParentHolder, only when it differs).
bool CheckRegConnection(TUserSession* ASession, TEntity* ASettings, TChangeHolder* AParentHolder);
