// Envelopes: the values prepared from the registers, and the state machine that steps the level.
#include "opl/chip.h"

namespace opl::detail {

namespace {

constexpr uint32_t kOffThreshold = 504;  // outside attack, a level this high snaps to 511
constexpr uint32_t kTremoloPeak = 105;
// Key scaling of level by F-number bits 9-6, in 0.75 dB units (hardware table).
constexpr std::array<int, 16> kKeyScaleLevel = {0,  32, 40, 45, 48, 51, 53, 55,
                                                56, 58, 59, 60, 61, 62, 63, 64};
// KSL 0-3 scales the base (in 0.75 dB units) into envelope steps: off, 3, 1.5, 6 dB/octave.
constexpr std::array<int, 4> kKeyScaleLevelTimes = {0, 2, 1, 4};
// Attack step: level - level / 2^shift - 1, by step size 1, 2, 4.
constexpr std::array<uint8_t, 5> kAttackShift = {0, 3, 2, 0, 1};

}  // namespace

// Which rhythm key bit of BDh keys an operator in rhythm mode (0: none).
constexpr std::array<uint8_t, kOperators> kRhythmKeyMask = [] {
  std::array<uint8_t, kOperators> a{};
  using R = reg::Rhythm;
  a[OperatorIndex(6, false)] = R::kBassDrumKey;  // both bass drum operators
  a[OperatorIndex(6, true)] = R::kBassDrumKey;
  a[OperatorIndex(7, false)] = R::kHiHatKey;
  a[OperatorIndex(7, true)] = R::kSnareKey;
  a[OperatorIndex(8, false)] = R::kTomKey;
  a[OperatorIndex(8, true)] = R::kCymbalKey;
  return a;
}();

void Chip::PrepareKey(Operator& op, int index) {
  const bool rhythm_key = rhythm_.RhythmMode() && rhythm_.Keys(kRhythmKeyMask[index]);
  op.key = op.channel_key || rhythm_key || csm_key_frame_ == frame_;
  Refresh(op);
}

void Chip::Prepare(Operator& op, int index) {
  Materialize(op);
  PrepareIncrement(op);
  PrepareKey(op, index);
  op.tremolo_mask = op.control.Tremolo() ? ~0u : 0u;
  const int ksl_base =
      std::max(0, kKeyScaleLevel[op.fnumber >> 6] - 8 * (8 - static_cast<int>(op.block)));
  op.attenuation = static_cast<uint32_t>(
      4 * op.level_reg.TotalLevel() + kKeyScaleLevelTimes[op.level_reg.KeyScaleLevel()] * ksl_base);
  const uint32_t fbit = split_.NoteSelect() ? (op.fnumber >> 8) & 1 : (op.fnumber >> 9) & 1;
  const uint32_t k = op.control.KeyScaleRate() ? 2u * op.block + fbit : op.block / 2u;
  const auto rate = [k](uint32_t r) -> uint8_t {
    if (r == 0) return 0;  // R = 0 freezes the level
    return static_cast<uint8_t>(4 * std::min(15u, r + k / 4) + k % 4);
  };
  const uint8_t attack = rate(op.attack_decay.Attack());
  op.instant_attack = attack >= 60;
  // Quirk: r = 15 attacks at key-on and never by steps, so an attack reaching r = 15 under way
  // freezes its level.
  op.rate[kAttack] = op.instant_attack ? 0 : attack;
  op.rate[kDecay] = rate(op.attack_decay.Decay());
  op.rate[kRelease] = rate(op.sustain_release.Release());
  op.rate[kSustain] = op.control.SustainHold() ? 0 : op.rate[kRelease];
  const uint32_t sl = op.sustain_release.SustainLevel();
  op.sustain_level = sl == 15 ? 31 : sl;  // SL 15 is 93 dB
  op.wave_table = tables_.wave[op.wave].data();
  op.feedback_on = op.feedback != 0;
  op.feedback_shift = static_cast<uint8_t>(9 - op.feedback);
  Refresh(op);
}

void Chip::Refresh(Operator& op) {
  assert(op.level <= detail::kEnvelopeMax);
  const bool off = op.state != kAttack && op.level >= kOffThreshold;
  const bool key_change = op.state == kRelease ? op.key : !op.key;
  const bool event = key_change || (op.state == kAttack && op.level == 0) ||
                     (op.state == kDecay && (op.level >> 4) == op.sustain_level) ||
                     (off && op.level != detail::kEnvelopeMax);
  op.audible = !off;
  op.resting = op.state == kRelease && op.level == detail::kEnvelopeMax && !op.key;
  op.live_rate = event ? detail::kEventRate : off ? 0 : op.rate[op.state];
  const uint32_t total = std::min(
      detail::kEnvelopeMax, op.level + op.attenuation + (tremolo_attenuation_ & op.tremolo_mask));
  op.magnitude = tables_.magnitude.data() + (test_.FullVolume() ? 0 : total << 3);
}

void Chip::RefreshAll() {
  for (Operator& op : ops_) Refresh(op);
}

void Chip::PrepareAll() {
  for (int i = 0; i < kOperators; ++i) Prepare(ops_[i], i);
}

void Chip::UpdateTremolo() {
  const uint32_t k = tremolo_step_;
  const uint32_t v = k <= kTremoloPeak ? k : kTremoloSteps - k;
  const uint32_t attenuation = rhythm_.DeepTremolo() ? v >> 2 : v >> 4;
  if (attenuation == tremolo_attenuation_) return;
  tremolo_attenuation_ = attenuation;
  for (Operator& op : ops_) {
    if (op.tremolo_mask) Refresh(op);
  }
}

// The envelope's state machine, decided from the level at the start of the frame.
[[gnu::noinline]] uint32_t Chip::StepEnvelope(Operator& op, const uint8_t* step) {
  const uint32_t level = op.level;
  // Quirk: the key-on frame is never muted, so an operator silent there can add -1.
  if (op.state == kRelease && op.key) {
    op.state = kAttack;
    op.level = op.instant_attack ? 0 : level;
    Refresh(op);
    return kSounds | kKeyOnFrame;
  }
  const bool audible = op.state == kAttack || level < kOffThreshold;
  if (!audible) {
    op.level = detail::kEnvelopeMax;
    if (!op.key) {
      op.state = kRelease;
    } else if (op.state == kDecay && (level >> 4) == op.sustain_level) {
      op.state = kSustain;
    }
    Refresh(op);
    return 0;
  }
  const uint32_t size = step[op.rate[op.state]];
  // Quirk: at key-off the old state's step still applies, except an attack's.
  if (!op.key) {
    if (op.state != kAttack) op.level = level + size;
    op.state = kRelease;
  } else {
    switch (op.state) {
      case kAttack:
        if (level == 0) {
          op.state = kDecay;
        } else if (size != 0) {
          op.level = level - (level >> kAttackShift[size]) - 1;
        }
        break;
      case kDecay:
        if ((level >> 4) == op.sustain_level) {
          op.state = kSustain;  // no step in this frame; Quirk: a level past SL stays in decay
        } else {
          op.level = level + size;
        }
        break;
      default:
        op.level = level + size;
        break;
    }
  }
  Refresh(op);
  return kSounds;
}

}  // namespace opl::detail
