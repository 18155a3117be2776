// Sign + encrypt of a 10 MB report through the crypto service (which also
// reads the envelope back and compares) against the openssl command-line
// chain doing sign, then encrypt, on the same file. Prints service/chain.
#include "BenchRatio.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "application/uCryptoARMService.h"
#include "application/uCryptoProfiles.h"
#include "src/Platform/uException.h"

namespace {

constexpr qsizetype cFileBytes = 10 * 1024 * 1024;

struct TBenchFiles {
  QTemporaryDir Dir;
  QString Profiles;
  QString Input;
};

TBenchFiles& Files() {
  static TBenchFiles files;
  return files;
}

void Prepare() {
  TBenchFiles& files = Files();
  files.Profiles = files.Dir.filePath(QStringLiteral("Profiles"));
  CreateCryptoProfile(files.Profiles, QStringLiteral("Bench"));
  QByteArray content(cFileBytes, Qt::Uninitialized);
  QRandomGenerator generator(42);
  generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / sizeof(quint32));
  files.Input = files.Dir.filePath(QStringLiteral("report.xtdd"));
  QFile file(files.Input);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) std::abort();
}

void BM_ServiceSignAndEncrypt(benchmark::State& AState) {
  TCryptoARMService service(nullptr, Files().Profiles);
  for (auto _ : AState) {
    try {
      service.SignAndEncryptFile(QStringLiteral("Bench"), Files().Input);
    } catch (const Exception& e) {
      AState.SkipWithError(e.what());
      break;
    }
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * cFileBytes);
}

bool RunOpenSSL(const QStringList& AArguments) {
  return QProcess::execute(QStringLiteral("openssl"), AArguments) == 0;
}

void BM_OpenSSLChain(benchmark::State& AState) {
  const TBenchFiles& files = Files();
  const QString profile = files.Profiles + QStringLiteral("/Bench");
  const QString sig = files.Dir.filePath(QStringLiteral("chain.sig"));
  const QString enc = files.Dir.filePath(QStringLiteral("chain.sig.enc"));
  for (auto _ : AState) {
    const bool done = RunOpenSSL({"cms", "-sign", "-engine", "gost", "-binary", "-nodetach", "-md", "md_gost12_256",
                                  "-signer", profile + ".pem", "-inkey", profile + ".key", "-outform", "DER", "-in",
                                  files.Input, "-out", sig}) &&
                      RunOpenSSL({"cms", "-encrypt", "-engine", "gost", "-binary", "-gost89", "-outform", "DER", "-in",
                                  sig, "-out", enc, profile + "_bank.pem", profile + ".pem"});
    if (!done) {
      AState.SkipWithError("openssl failed");
      break;
    }
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * cFileBytes);
}

}  // namespace

BENCHMARK(BM_ServiceSignAndEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSSLChain)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return RunRatioBenchmarks(
      argc, argv, {{"BM_ServiceSignAndEncrypt", "BM_OpenSSLChain", "service / openssl cms chain"}},
      [] { std::printf("File: %.1f MB, GOST R 34.10-2012 + gost89, two recipients\n", cFileBytes / 1048576.0); },
      Prepare);
}
