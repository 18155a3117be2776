#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TDomain;
class TEMailTask;

// The mail settings an administrator keeps in the domain ("SysConstants" and
// its "MailServices" record) turned into SMTP operations. No state of its
// own: every call reads the settings afresh.
//
// Settings files may name, under [Mail] CAFile of the configuration's
// settings, a PEM file of authorities trusted besides the system's (a
// company's own mail server); a relative path is taken from the domain's
// work folder.
class TWebIntegrations {
 public:
  virtual ~TWebIntegrations() = default;
  // Empty when the server accepts the connection and the login, otherwise a
  // text for the user. Blocks the calling thread for the dialogue.
  virtual QString CheckEmailConnection(TDomain* ADomain);
  // Sends one HTML message on the calling thread. True when it was sent;
  // false when the settings are missing (AError: the translated
  // "msgWrongSMTP") or the send failed (AError: why, and a line in the
  // domain's log).
  virtual bool SendEmail(TDomain* ADomain, const QString& ARecipients, const QString& ASubject, const QString& AMessage,
                         const QStringList& AAttachments = QStringList(), QString* AError = nullptr);

  // A mail task made from the domain's settings (main thread), or none when
  // no mail service is chosen.
  static std::unique_ptr<TEMailTask> CreateMailTask(TDomain* ADomain);
  // The translated "msgWrongSMTP".
  static QString NotConfiguredText(TDomain* ADomain);
};
