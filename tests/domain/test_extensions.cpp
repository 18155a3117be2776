// Extensions a domain makes on demand: one instance per name, chosen by the
// domain's deployment type, freed with the domain before its data.
#include <gtest/gtest.h>

#include "DomainDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uPaths.h"

namespace {

// Test extension that keeps the parameters and the kind it was made with, and records, as it is
// freed, how many collections its domain's root still holds.
class TNamedService : public TBaseExtension {
 public:
  TNamedService(TDomain* ADomain, const QString& AParams, const char* AKind)
      : TBaseExtension(ADomain, AParams), Params(AParams), Kind(AKind) {}
  // Still able to reach the domain's data when freed with it.
  ~TNamedService() override {
    // Holds -2 when the root collection is already gone, so the check in the last test can tell
    // "freed before the data" from "freed after it".
    TCollection* root = Domain()->RootCollection();
    FreedWithCollections() = root ? root->Count() : -2;
  }
  // One counter for all instances, kept in a function-local static; -1 means no instance has been
  // freed since the test last reset it.
  static int& FreedWithCollections() {
    static int count = -1;
    return count;
  }
  // Only the parameters of the first resolve land here, because later resolves of the same name
  // return the same instance.
  QString Params;
  // Tells the tests which resolver built the instance: "prod" or "dev".
  QString Kind;
};

class TProdService : public TNamedService {
 public:
  TProdService(TDomain* ADomain, const QString& AParams) : TNamedService(ADomain, AParams, "prod") {}
};

class TDevService : public TNamedService {
 public:
  TDevService(TDomain* ADomain, const QString& AParams) : TNamedService(ADomain, AParams, "dev") {}
};

class TExtensionDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override { FAppTitle = QStringLiteral("ExtensionDesk"); }
  // BankService's resolver keys are "PROD" and "Dev" on purpose, so that matching a deployment
  // type such as "dev" or "Prod" shows the lookup ignores case; CryptoService has only a prod
  // resolver, so a dev domain has nothing to build it with.
  void DoCreateDefinitions() override {
    TExtension* bank = AddExtension("BankService");
    bank->AddResolver("PROD", ExtensionClass<TProdService>());
    bank->AddResolver("Dev", ExtensionClass<TDevService>());
    AddExtension("CryptoService")->AddResolver("prod", ExtensionClass<TProdService>());
    TExtension* probe = AddExtension("ProbePrepares");
    probe->AddResolver("prod", ExtensionClass<TProdService>());
    probe->AddResolver("dev", ExtensionClass<TDevService>());
  }
};

class Extensions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both globals point at the temporary folder; the guards declared below captured the old
    // values before this runs and put them back at teardown.
    ConfigurationsDir = DomainsDir = FTemp.Path() + QStringLiteral("/solutions/");
    LocalAppDataDir = FTemp.Path() + QStringLiteral("/data");
    // The registry is cleared before registering so scripts left by other tests cannot answer for
    // "ExtensionDesk".
    TScript::ClearScripts();
    TScript::RegisterScript<TExtensionDeskScript>("ExtensionDesk");
    FConfigurations = std::make_unique<TConfigurations>(nullptr);
    FConfigurations->Init();
    FConfiguration = FConfigurations->GetByName("ExtensionDesk");
    ASSERT_NE(FConfiguration, nullptr);
  }
  void TearDown() override {
    // The configurations go before the scripts are cleared.
    FConfigurations.reset();
    TScript::ClearScripts();
  }
  // A domain whose settings hold ASettings (none: no settings file).
  std::unique_ptr<TDomain> NewDomain(const QByteArray& ASettings = QByteArray()) {
    // A null array means no settings file; an empty but non-null one would still write an empty
    // file.
    if (!ASettings.isNull()) {
      QDir().mkpath(WorkDir());
      // The QFile closes when this block ends, so the whole text is on disk before the domain
      // below is made and reads it.
      QFile file(WorkDir() + "/settings.ini");
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(ASettings);
    }
    return std::make_unique<TDomain>(nullptr, FConfiguration, nullptr, "black", "");
  }
  QString WorkDir() const { return DomainsDir + FConfiguration->Name(); }
  // Null both for a null extension and for one that is not a TNamedService.
  static TNamedService* Service(TBaseExtension* AExtension) { return dynamic_cast<TNamedService*>(AExtension); }

  // Declared before FTemp, so they are destroyed after it and the global paths are restored only
  // once the temporary folder is gone.
  TRestoreOnExit<QString> FConfigurationsDirGuard{ConfigurationsDir};
  TRestoreOnExit<QString> FDomainsDirGuard{DomainsDir};
  TRestoreOnExit<QString> FLocalAppDataDirGuard{LocalAppDataDir};
  TTempFolder FTemp;
  std::unique_ptr<TConfigurations> FConfigurations;
  TConfiguration* FConfiguration = nullptr;
};

}  // namespace

TEST_F(Extensions, OneInstancePerNameWhateverTheParameters) {
  auto domain = NewDomain();
  TBaseExtension* first = domain->ResolveExtension("BankService", "first");
  ASSERT_NE(Service(first), nullptr);
  // The lookup ignores case, and the second call's parameters are not used: the first instance is
  // returned unchanged.
  EXPECT_EQ(domain->ResolveExtension("bankservice", "second"), first);
  EXPECT_EQ(Service(first)->Params, "first");
  EXPECT_EQ(first->Domain(), domain.get());
  // Another domain of the same configuration has its own.
  auto other = NewDomain();
  EXPECT_NE(other->ResolveExtension("BankService", "x"), first);
}

TEST_F(Extensions, TheDeploymentTypeChoosesTheResolverWithoutRegardToCase) {
  // With no settings file the deployment type is "prod". Section and key names match without
  // regard to case, and the value keeps its case as written ("DEV"). That value still finds the
  // "Dev" resolver, just as "Prod" finds "PROD".
  const struct {
    const char* Settings;  // none: no settings file
    const char* Deployment;
    const char* Kind;
  } cases[] = {
      {nullptr, "prod", "prod"},
      {"[Core]\nDeployment=dev\n", "dev", "dev"},
      {"[core]\ndeployment=DEV\n", "DEV", "dev"},
      {"[Core]\nDeployment=Prod\n", "Prod", "prod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Deployment);
    auto domain = NewDomain(c.Settings ? QByteArray(c.Settings) : QByteArray());
    EXPECT_EQ(domain->DeploymentType(), c.Deployment);
    TNamedService* service = Service(domain->ResolveExtension("BANKSERVICE"));
    EXPECT_TRUE(service && service->Kind == c.Kind);
    // The domain goes first, then the file, so the next case starts with no leftover settings.
    domain.reset();
    QFile::remove(WorkDir() + "/settings.ini");
  }
}

TEST_F(Extensions, UndeclaredGivesNoneAndAMissingResolverIsAnAssertion) {
  auto domain = NewDomain("[Core]\nDeployment=dev\n");
  EXPECT_EQ(domain->ResolveExtension("NoSuchService"), nullptr);
  // In a dev domain CryptoService is declared but has no matching resolver. The error text is
  // compared only up to the source path it names.
  EXPECT_EQ(MessageUpToLine([&] { domain->ResolveExtension("CryptoService"); }),
            "Расширение домена [CryptoService] для режима [dev] не зарегистрировано в системе "
            "(src/Platform/Domain/uDomain");
  // Nothing half-made is kept: the next call fails the same way.
  EXPECT_ANY_THROW(domain->ResolveExtension("CryptoService"));
}

TEST_F(Extensions, TheCardReaderHandlerGoesToProbePrepares) {
  auto domain = NewDomain();
  QString card;
  // Set before the extension is made, yet clearing it later also clears the extension's handler:
  // the extension follows the domain's current handler rather than keeping its own copy.
  domain->SetRFIDHandler([&card](const QString& ACard) { card = ACard; });
  TBaseExtension* probe = domain->ResolveExtension("ProbePrepares");
  ASSERT_TRUE(probe && probe->RFIDHandler());
  probe->RFIDHandler()("04A1B2");
  EXPECT_EQ(card, "04A1B2");
  domain->SetRFIDHandler(nullptr);
  EXPECT_FALSE(probe->RFIDHandler());
}

TEST_F(Extensions, InstancesGoWithTheirDomainBeforeItsData) {
  auto domain = NewDomain();
  ASSERT_NE(domain->ResolveExtension("BankService"), nullptr);
  const int collections = domain->RootCollection()->Count();
  // Reset so that a value left by an earlier test cannot pass for this one.
  TNamedService::FreedWithCollections() = -1;
  domain.reset();
  // Equal to the count taken before the reset: the extension was freed while the root collection
  // still held all its collections.
  EXPECT_EQ(TNamedService::FreedWithCollections(), collections);
}
