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

// 10 × 1024 × 1024 = 10 485 760 bytes. It is the size of the input file and the byte count every
// benchmark here reports per iteration.
constexpr qsizetype cFileBytes = 10 * 1024 * 1024;

struct TBenchFiles {
  QTemporaryDir Dir;
  QString Profiles;
  QString Input;
};

// The struct is created on first call and kept until the program exits, so the temporary folder
// and the files in it outlive all the benchmarks. Prepare fills in the paths before any run reads
// them.
TBenchFiles& Files() {
  static TBenchFiles files;
  return files;
}

void Prepare() {
  TBenchFiles& files = Files();
  files.Profiles = files.Dir.filePath(QStringLiteral("Profiles"));
  CreateCryptoProfile(files.Profiles, QStringLiteral("Bench"));
  // The generator is seeded, so every run signs the same bytes. fillRange writes size / 4 words,
  // which covers all 10 485 760 bytes because the size is a multiple of four.
  QByteArray content(cFileBytes, Qt::Uninitialized);
  QRandomGenerator generator(42);
  generator.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / sizeof(quint32));
  files.Input = files.Dir.filePath(QStringLiteral("report.xtdd"));
  QFile file(files.Input);
  // A failed open or a short write aborts the program rather than timing a truncated input.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) std::abort();
}

void BM_ServiceSignAndEncrypt(benchmark::State& AState) {
  // One service serves all iterations, so only the SignAndEncryptFile call falls inside the loop.
  TCryptoARMService service(nullptr, Files().Profiles);
  for (auto _ : AState) {
    try {
      service.SignAndEncryptFile(QStringLiteral("Bench"), Files().Input);
    } catch (const Exception& e) {
      // An exception marks the run as failed, and break stops any further iterations.
      AState.SkipWithError(e.what());
      break;
    }
  }
  // Throughput counts the whole file once per iteration, so 5 iterations report 52 428 800 bytes.
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * cFileBytes);
}

bool RunOpenSSL(const QStringList& AArguments) {
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(QStringLiteral("openssl"), AArguments);
  // This is true only when the process started, ran to its end with no time limit and exited
  // normally with code 0. Both output streams go to the null device, so nothing has to be read
  // back from pipes.
  return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The chain, optionally followed by the read-back the service does: decrypt
// with our key (the byte compare is left out, in the chain's favour).
void RunChain(benchmark::State& AState, bool AReadBack) {
  const TBenchFiles& files = Files();
  const QString profile = files.Profiles + QStringLiteral("/Bench");
  const QString sig = files.Dir.filePath(QStringLiteral("chain.sig"));
  const QString enc = files.Dir.filePath(QStringLiteral("chain.sig.enc"));
  const QString back = files.Dir.filePath(QStringLiteral("chain.back"));
  for (auto _ : AState) {
    // && runs the steps in order and stops at the first failure. With AReadBack false the last
    // operand is true without starting a decrypt. The same output paths are reused, so each
    // iteration overwrites the previous one's files. The envelope has two recipients, the _bank
    // certificate and our own, which is what lets our key decrypt it.
    const bool done =
        RunOpenSSL({"cms", "-sign", "-engine", "gost", "-binary", "-nodetach", "-md", "md_gost12_256", "-signer",
                    profile + ".pem", "-inkey", profile + ".key", "-outform", "DER", "-in", files.Input, "-out",
                    sig}) &&
        RunOpenSSL({"cms", "-encrypt", "-engine", "gost", "-binary", "-gost89", "-outform", "DER", "-in", sig, "-out",
                    enc, profile + "_bank.pem", profile + ".pem"}) &&
        (!AReadBack || RunOpenSSL({"cms", "-decrypt", "-engine", "gost", "-binary", "-inform", "DER", "-in", enc,
                                   "-inkey", profile + ".key", "-recip", profile + ".pem", "-out", back}));
    if (!done) {
      AState.SkipWithError("openssl failed");
      break;
    }
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * cFileBytes);
}

void BM_OpenSSLChain(benchmark::State& AState) {
  RunChain(AState, false);
}
void BM_OpenSSLChainReadBack(benchmark::State& AState) {
  RunChain(AState, true);
}

}  // namespace

// Real time is used because the chain's work runs in child processes, which the benchmark thread's
// CPU time would not include.
BENCHMARK(BM_ServiceSignAndEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSSLChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSSLChainReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Each triple pairs the service run with one chain run under a label, and the lambda prints the
  // file size: 10 485 760 / 1048576.0 shows as 10.0 MB.
  return RunRatioBenchmarks(
      argc, argv,
      {{"BM_ServiceSignAndEncrypt", "BM_OpenSSLChain", "service / openssl cms chain"},
       {"BM_ServiceSignAndEncrypt", "BM_OpenSSLChainReadBack", "service / chain + decrypt"}},
      [] { std::printf("File: %.1f MB, GOST R 34.10-2012 + gost89, two recipients\n", cFileBytes / 1048576.0); },
      Prepare);
}
