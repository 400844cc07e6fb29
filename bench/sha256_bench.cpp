// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256 throughput of the two candidates for the engine's digests: QCryptographicHash and
// OpenSSL's libcrypto (EVP_sha256, what engine/Sha256.h uses), over the same 256 MiB in memory,
// fed in 256 KiB pieces as the image sources read. Prints the median of five runs of each.
//
//   sha256_bench [MIB]

#include "engine/Sha256.h"

#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kPiece = 256 * 1024;

template <typename F>
double medianSeconds(F&& run)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 256;
    std::vector<unsigned char> data(mib * 1024 * 1024);
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const auto v = random();
        std::copy_n(reinterpret_cast<const unsigned char*>(&v), 8, data.data() + i);
    }
    QByteArray qtDigest;
    const double qt = medianSeconds([&] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (std::size_t at = 0; at < data.size(); at += kPiece)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(data.data() + at),
                                        static_cast<qsizetype>(std::min(kPiece, data.size() - at))));
        qtDigest = hash.result().toHex();
    });
    QString evpDigest;
    const double evp = medianSeconds([&] {
        engine::Sha256 sha;
        for (std::size_t at = 0; at < data.size(); at += kPiece)
            sha.add(data.data() + at, std::min(kPiece, data.size() - at));
        evpDigest = sha.finishHex();
    });
    const double mb = double(data.size()) / 1e6;
    std::printf("QCryptographicHash  %.3f s  %.0f MB/s\n", qt, mb / qt);
    std::printf("EVP_sha256          %.3f s  %.0f MB/s\n", evp, mb / evp);
    std::printf("same digest: %s\n", QString::fromLatin1(qtDigest) == evpDigest ? "yes" : "NO");
    return QString::fromLatin1(qtDigest) == evpDigest ? 0 : 1;
}
