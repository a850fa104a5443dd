#ifndef VANTREL2_BENCH_INTERLEAVEDROUNDS_H
#define VANTREL2_BENCH_INTERLEAVEDROUNDS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

// Ours beside a peer on a shared, noisy machine. Timing one side for a while and then the other
// lets a burst of load from elsewhere land on one of them only, so both run round by round on
// the same buffers: each round times ours once and the peer once, the side that goes first
// alternating, and the figures are the medians over the rounds. A warm run follows an untimed
// run of the same side, so its buffers are as a loop over frames leaves them; a cold run
// follows the writing of a buffer far larger than the last-level cache, so it starts from
// memory.
namespace bench {

enum class Cache { Warm, Cold };

inline const char* CacheName(Cache cache) {
    return cache == Cache::Cold ? "cold" : "warm";
}

class InterleavedRounds {
  public:
    // At least this many rounds make a median that one disturbed round cannot move.
    static constexpr int kMinRounds = 15;
    static constexpr std::size_t kEvictionBytes = std::size_t(64) << 20;

    explicit InterleavedRounds(Cache cache) : m_cache(cache) {
        if (cache == Cache::Cold) {
            m_eviction.assign(kEvictionBytes, 1);
        }
    }

    // Runs one round; `ours` and `peer` do one whole run of their side each. Answers ours' time
    // in seconds, for benchmarks that report it as their manual iteration time.
    template <typename Ours, typename Peer>
    double Round(Ours&& ours, Peer&& peer) {
        const bool oursFirst = (m_ours.size() % 2) == 0;
        double oursMs = 0, peerMs = 0;
        if (oursFirst) {
            oursMs = Time(ours);
            peerMs = Time(peer);
        } else {
            peerMs = Time(peer);
            oursMs = Time(ours);
        }
        m_ours.push_back(oursMs);
        m_peer.push_back(peerMs);
        return oursMs / 1000;
    }

    // A round of ours alone, for benchmarks whose peer is missing from this build.
    template <typename Ours>
    double Alone(Ours&& ours) {
        m_ours.push_back(Time(ours));
        return m_ours.back() / 1000;
    }

    double OursMs() const { return Median(m_ours); }
    double PeerMs() const { return Median(m_peer); }

    // ours_ms, peer_ms and ratio = ours / peer (below 1: ours is faster), all medians, and the
    // number of rounds they came from.
    void Report(benchmark::State& state) const {
        state.counters["ours_ms"] = OursMs();
        state.counters["rounds"] = double(m_ours.size());
        if (!m_peer.empty()) {
            state.counters["peer_ms"] = PeerMs();
            state.counters["ratio"] = PeerMs() > 0 ? OursMs() / PeerMs() : 0;
        }
    }

  private:
    template <typename Work>
    double Time(Work&& work) {
        if (m_cache == Cache::Cold) {
            Evict();
        } else {
            work();
        }
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        work();
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    // Writing, not reading, so that dirty lines of the last run are written back now and not
    // during the next one.
    void Evict() {
        ++m_pass;
        for (std::size_t i = 0; i < m_eviction.size(); i += 64) {
            m_eviction[i] = static_cast<unsigned char>(m_eviction[i] + m_pass);
        }
        benchmark::DoNotOptimize(m_eviction.data());
        benchmark::ClobberMemory();
    }

    static double Median(std::vector<double> values) {
        if (values.empty()) {
            return 0;
        }
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    Cache m_cache;
    std::vector<unsigned char> m_eviction;
    unsigned char m_pass = 0;
    std::vector<double> m_ours;
    std::vector<double> m_peer;
};

}  // namespace bench

#endif  // VANTREL2_BENCH_INTERLEAVEDROUNDS_H
