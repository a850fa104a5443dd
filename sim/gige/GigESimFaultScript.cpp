/*
 * Decides, for each request put to the simulated camera, whether a scripted rule or a seeded
 * random silence spoils the answer.
 */
#include "sim/gige/GigESimFaultScript.h"

namespace sim {

void GigESimFaultScript::Add(GigESimFaultRule rule) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_rules.push_back(Entry{std::move(rule)});
}

void GigESimFaultScript::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_rules.clear();
    m_silence = 0.0;
}

void GigESimFaultScript::SetRandomSilence(double probability, uint32_t seed) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_silence = probability;
    m_random.seed(seed);
}

std::optional<GigESimFaultRule> GigESimFaultScript::Match(bool legacy, uint16_t command,
                                                          uint32_t address) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (Entry& entry : m_rules) {
        const GigESimFaultRule& rule = entry.rule;
        if (rule.legacyOnly && !legacy) {
            continue;
        }
        // A rule that names a command code never hits the older protocol, whatever command is
        // passed in.
        if (rule.command >= 0 && (legacy || rule.command != command)) {
            continue;
        }
        if (rule.address >= 0 && static_cast<uint32_t>(rule.address) != address) {
            continue;
        }
        if (rule.times >= 0 && entry.used >= rule.times) {
            continue;
        }
        // With skip 2 and times 1, the first two matches fall through to the later rules, the
        // third is hit and the rule is then spent.
        if (entry.seen++ < rule.skip) {
            continue;
        }
        ++entry.used;
        return rule;
    }
    // Reached only when no rule applied, so a request hit by a rule draws no random number.
    if (m_silence > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_silence) {
        GigESimFaultRule silence;
        silence.fault = GigESimFault::kSilence;
        return silence;
    }
    return std::nullopt;
}

}  // namespace sim
