#pragma once

#include <QString>

class TDomain;

// The mail settings an administrator keeps in the domain ("SysConstants" and
// its "MailServices" record) turned into SMTP operations. No state of its
// own: every call reads the settings afresh.
class TWebIntegrations {
 public:
  virtual ~TWebIntegrations() = default;
  // Empty when the server accepts the connection and the login, otherwise a
  // text for the user. This build has no SMTP client yet: with the mail
  // settings in place it answers that the check is not available.
  virtual QString CheckEmailConnection(TDomain* ADomain);
};
