/*
 * Holds the wording of the control guide as constant UTF-8 text in English and Japanese and turns
 * a hint id into a pair of juce::Strings. hintFor walks one table from the top down to an end row
 * with a null id and hands back both languages together, so the lookup does not depend on the
 * language in use and a display can switch without asking again. The language choice is a separate
 * process-wide flag behind guideJapanese, which HintBar copies when it is built and writes when
 * its language button is clicked. The fixed texts in namespace guide stay raw UTF-8 pointers until
 * their user converts them.
 */
#include "ui/GuideTexts.h"

namespace vmui
{
namespace
{
// Plain pointers to string literals keep this a literal type, so the table can be constexpr: it
// needs no construction at start-up and no heap until a row is matched. A juce::String member
// would lose both.
struct HintRow
{
    // Null marks the end of the table, so a row placed after the null row is never found, and
    // removing that row would send the loop in hintFor past the end of the array. Ids are compared
    // as whole, case-sensitive strings, including the "act:" prefix.
    const char* id;
    // Not pure ASCII either: ranges such as "200 Hz–2 kHz" and "±12 dB" hold multi-byte
    // characters, so this text needs the same UTF-8 conversion as the Japanese one.
    const char* english;
    const char* japanese;
};

// The whole guide: hint id, English, Japanese. The embedded fonts are subset
// from the string literals of source/ui (tools/fonts/build-fonts.py), so a
// text edited here is covered once the fonts are rebuilt.
constexpr HintRow table[] = {
    { "preset",
      "Factory preset: twelve starting points. Moving any control afterwards switches to Custom.",
      "ファクトリープリセット（12種）。その後つまみを動かすと Custom に切り替わります。" },
    { "act:bypass",
      "Bypasses the whole chain. The output stays bit-identical to the input, delayed by the plug-in latency.",
      "チェーン全体をバイパスします。出力はプラグインのレイテンシ分だけ遅れた入力とビット単位で一致します。" },
    { "act:detail",
      "Shows or hides the detailed controls of all three stages.",
      "3ステージの詳細コントロールを表示／非表示します。" },
    { "act:a",
      "Recall the A setting.",
      "A の設定を呼び出します。" },
    { "act:b",
      "Recall the B setting.",
      "B の設定を呼び出します。" },
    { "act:copy",
      "Copy the current setting to the other slot.",
      "現在の設定をもう一方のスロットにコピーします。" },
    { "act:resetClip",
      "Clear the latched CLIP IN / CLIP OUT warnings.",
      "点灯した CLIP IN / CLIP OUT の警告を消します。" },
    { "act:resetInt",
      "Reset the integrated LUFS measurement and start a new measurement.",
      "積分 LUFS の測定値をリセットし、新しい測定を始めます。" },
    { "act:guide",
      "Turn the control guide on or off.",
      "コントロール説明の表示をオン／オフします。" },
    { "act:lang",
      "Guide language: switches the control guide AND the tooltips between English and Japanese.",
      "ガイド言語：説明とツールチップの言語を英語／日本語で切り替えます。" },
    { "deClip",
      "De-Clipper (input stage): detects flat-topped digital clipping and restores the rounded peak with cubic interpolation before the three stages process it.",
      "De-Clipper（入力段）：デジタルのフラットトップ・クリップを検出し、3ステージの手前で3次補間により丸いピークを復元します。" },
    { "autoHandoff",
      "Auto-Handoff: reads the crest factor and divides the needed gain reduction between EQ, compressor and limiter.",
      "Auto-Handoff：クレストファクターを読み取り、必要なゲインリダクションをEQ・コンプ・リミッターに配分します。" },
    { "levelMatch",
      "Level Match: while bypassed, trims the dry signal to the processed loudness so A/B is level-matched.",
      "Level Match：バイパス中、原音を処理後の音量に合わせてA/Bをレベルマッチします。" },
    { "deltaListen",
      "Delta: monitors only what the chain removes - the input minus the output - sample by sample. If voices, cymbals or the air of an acoustic guitar are clearly audible here, the chain is working too hard. Leave it off while judging the programme.",
      "デルタ：チェーンが取り除いている成分（入力 − 出力）だけをサンプル単位でモニターします。ここで歌声・シンバル・アコギの空気がはっきり聴こえるなら、かけすぎです。番組を判断するときはオフのままにしてください。" },
    { "alOn",
      "Auto Level: a slow, transparent level ride between the dynamic EQ and the compressor. It evens out the loudness of the sections (verse / chorus) without touching transients. Off by default.",
      "Auto Level：ダイナミックEQとコンプレッサーの間で行う、ゆっくりとした透明なレベルライドです。トランジェントに触れずに曲のセクション（Aメロ／サビ）の音量差を整えます。初期状態はオフです。" },
    { "alTarget",
      "Target loudness of the ride, -20 to -8 LUFS (BS.1770-4 short-term). Quiet sections are lifted and loud ones pulled down toward this level, within Range. A stereo master opens on -14 LUFS; a 7.1.2 / 7.1.4 bed opens on -18 LUFS, the Atmos ceiling.",
      "ライドの目標ラウドネス（-20〜-8 LUFS、BS.1770-4 ショートターム）。静かなセクションは持ち上げ、大きなセクションは下げて、Range の範囲でこの値に近づけます。ステレオは -14 LUFS、7.1.2 / 7.1.4 ベッドは Atmos の上限 -18 LUFS で開きます。" },
    { "alRange",
      "Largest correction in either direction, 0 to 6 dB. Below the -50 LUFS gate the gain is held, so a silent passage never lifts the noise floor.",
      "上下それぞれの最大補正量（0〜6 dB）。-50 LUFS 以下ではゲインを保持するため、無音区間でノイズフロアを持ち上げません。" },
    { "deqOn",
      "Switches the dynamic EQ section on or off.",
      "ダイナミックEQセクションのオン／オフ。" },
    { "deqFreq",
      "Band frequency, 200 Hz–2 kHz. The RANGE switch multiplies it up to 20 kHz or down to 20 Hz.",
      "バンド周波数（200 Hz〜2 kHz）。RANGE スイッチで最大20 kHz／最小20 Hzまで拡張できます。" },
    { "deqRange",
      "Frequency multiplier: x0.1 / x1 / x10.",
      "周波数レンジ：×0.1／×1／×10。" },
    { "deqQ",
      "Bell width: 0.4 is wide (two octaves), 8 is narrow (under a third of an octave).",
      "ベルの幅：0.4で広く（約2オクターブ）、8で狭く（1/3オクターブ未満）。" },
    { "deqGain",
      "Gain change ±12 dB. In the dynamic modes it acts as the ratio; in MAN it is a static boost or cut.",
      "ゲイン変化 ±12 dB。動的モードではレシオとして、MAN では静的なブースト／カットとして働きます。" },
    { "deqMode",
      "ABOVE / BELOW / THRU dynamic response, or MAN for a static EQ.",
      "ABOVE／BELOW／THRU の動的動作、または MAN で静的なEQ。" },
    { "deqCrest",
      "Detector integration: 1/PK is fast and peaky, 5/RMS is smooth, AUTO follows the programme density.",
      "検出器の積分時間：1/PK は速くピーク的、5/RMS は滑らか、AUTO は素材の密度に追従します。" },
    { "deqTune",
      "Solo the band-pass output to find a problem frequency by ear.",
      "バンドパス出力のみを試聴し、問題の周波数を探します。" },
    { "deqPost",
      "Moves the detector to the band output: only that band drives the change.",
      "検出器をバンド出力側に移します。その帯域だけが変化を駆動します。" },
    { "deqThreshold",
      "Level at which the dynamic change begins, 0 dB = full scale.",
      "動的変化が始まるレベル。0 dB＝フルスケール。" },
    { "deqKnee",
      "Soft knee width: the change eases in instead of switching on.",
      "ニーの幅。急に切り替わらず滑らかに変化し始めます。" },
    { "deqAttack",
      "How fast the change arrives, 0.2–20 ms for the full 24 dB of travel.",
      "変化の速さ（24 dB 変化あたり 0.2〜20 ms）。" },
    { "deqRelease",
      "Static release, 50 ms–3 s.",
      "静的なリリース（50 ms〜3秒）。" },
    { "deqAutoRelease",
      "Auto release: averages the programme over 1–15 s and holds the change longer on dense material.",
      "オートリリース：1〜15秒で平均し、密度の高い素材では変化を長く保持します。" },
    { "deqDbMax",
      "Ceiling on the amount of change, 2–15 dB.",
      "変化量の上限（2〜15 dB）。" },
    { "compOn",
      "Switches the compressor section on or off.",
      "コンプレッサーセクションのオン／オフ。" },
    { "compThreshold",
      "Level where compression begins, 0 dB = full scale.",
      "コンプレッションが始まるレベル。0 dB＝フルスケール。" },
    { "compRatio",
      "Compression ratio, 1.0:1 (none) to 20:1. Mastering usually stays at 1.2–3.0.",
      "圧縮比 1.0:1（無圧縮）〜20:1。マスタリングでは通常 1.2〜3.0 を使います。" },
    { "compKnee",
      "Soft knee width, 0 (hard) to 12 dB.",
      "ニーの幅（0＝ハード〜12 dB）。" },
    { "compCrest",
      "Six-position ac/dc detector: 1/PK for transients, 6/RMS for smooth loudness following.",
      "6段のAC/DC検出器：1/PK はトランジェント向け、6/RMS は滑らかなラウドネス追従。" },
    { "compAttack",
      "Attack time per 10 dB of gain reduction, 0.05–30 ms.",
      "10 dB のゲインリダクションあたりのアタック（0.05〜30 ms）。" },
    { "compRelease",
      "Release time per 10 dB of gain reduction, 50 ms–2 s.",
      "10 dB あたりのリリース（50 ms〜2秒）。" },
    { "compLtInt",
      "Long-term integration: lengthens the release on dense programmes so bass stays clean.",
      "長期積分：密度の高い曲でリリースを延長し、低域の歪みを防ぎます。" },
    { "compEnv",
      "LF envelope: takes bass out of the control path and lengthens the release on bass.",
      "低域エンベロープ：低域を検出経路から外し、低域でリリースを延長します。" },
    { "compScHpf",
      "Side-chain high-pass filter: stops bass from pumping the whole mix.",
      "サイドチェーンHPF：低域による全体のポンピングを防ぎます。" },
    { "compFill",
      "Parallel clean signal added on top of the compressed one, OFF to -4 dB. Restores transients and detail.",
      "圧縮音に原音を並列で加算（OFF〜-4 dB）。トランジェントとディテールを戻します。" },
    { "compAutogain",
      "Derives the make-up gain from threshold, ratio and attack.",
      "スレッショルド・レシオ・アタックからメイクアップゲインを自動計算します。" },
    { "compGain",
      "Manual output trim, ±20 dB.",
      "手動の出力トリム ±20 dB。" },
    { "compStereoLink",
      "STEREO LINK: 0 % = dual mono (each channel has its own detector and gain reduction), 100 % = full stereo link. Values in between blend the linked and independent gain reduction.",
      "STEREO LINK：0 %＝デュアルモノ（L/Rが独立した検出器とゲインリダクション）、100 %＝完全ステレオリンク。中間値はリンクと独立のゲインリダクションをブレンドします。" },
    { "limOn",
      "Switches the limiter section on or off. Latency stays the same either way.",
      "リミッターセクションのオン／オフ。レイテンシは変わりません。" },
    { "limThreshold",
      "Level where limiting begins, 0 dB = full scale. The ceiling always wins.",
      "リミッティングが始まるレベル。0 dB＝フルスケール。シーリングが常に優先します。" },
    { "limVernier",
      "Fine trim of the threshold, ±2 dB.",
      "スレッショルドの微調整 ±2 dB。" },
    { "limCeiling",
      "Absolute output ceiling, -3.0 to -0.1 dBFS.",
      "絶対的な出力上限（-3.0〜-0.1 dBFS）。" },
    { "limAttack",
      "Attack time per 10 dB, 0.02–7 ms. Within the 2 ms look-ahead a fast attack is a true brick wall.",
      "10 dB あたりのアタック（0.02〜7 ms）。2 ms のルックアヘッド内では高速アタックが完全なブリックウォールになります。" },
    { "limLfAttack",
      "Softens the attack in the bass range only (25–120 Hz), so low frequencies keep their shape.",
      "低域（25〜120 Hz）のみアタックを滑らかにし、低域の波形を保ちます。" },
    { "limRelease",
      "Static release per 10 dB, 50 ms–3 s.",
      "10 dB あたりの静的リリース（50 ms〜3秒）。" },
    { "limDynRelease",
      "Program-dependent release: denser material releases more slowly.",
      "プログラム依存リリース：密度が高いほどゆっくり戻ります。" },
    { "limOutput",
      "Output trim after the limiter, ±10 dB. It never pushes the signal past the ceiling.",
      "リミッター後の出力トリム ±10 dB。シーリングを超えることはありません。" },
    { "limTruePeak",
      "Inter-sample peak detection, OFF / 2x / 4x. It adds no latency.",
      "サンプル間ピーク検出（OFF／2×／4×）。レイテンシは増えません。" },
    { "limSafeClip",
      "Last-resort soft clamp at the ceiling, for A/D and file safety.",
      "最終段のソフトクランプ（A/D・ファイル保護用）。" },
    { nullptr, nullptr, nullptr },
};

// Goes through fromUTF8 because juce::String's plain const char* constructor is meant for ASCII
// and would garble bytes above 127. This relies on the source being saved and compiled as UTF-8. A
// null pointer gives an empty string, so a row with one translation left null would still be
// usable in the other language.
juce::String textOf(const char* utf8) { return utf8 != nullptr ? juce::String::fromUTF8(utf8) : juce::String(); }
} // namespace

// Both outputs are overwritten on every call, found or not, so no text from an earlier lookup
// survives. They must be two different strings: with the same one passed twice, the Japanese text
// would replace the English.
void hintFor(const juce::String& id, juce::String& english, juce::String& japanese)
{
    // A linear scan from the first row, so if two rows had the same id the upper one would win and
    // the lower would never show. Apart from that, row order has no effect. An empty id matches no
    // row and runs through to the end.
    for (const auto* row = table; row->id != nullptr; ++row)
    {
        // The whole string has to match, not a prefix: for "act:b" the scan passes the earlier
        // "act:bypass" row, since the lengths differ, and stops at the row that is exactly
        // "act:b".
        if (id == row->id)
        {
            english = textOf(row->english);
            japanese = textOf(row->japanese);
            // Leaving here keeps the clearing below for misses, and means id is not read again
            // after the outputs were written, even if the caller passed one of them as the id.
            return;
        }
    }
    // An unknown id is not an error. Empty text is also what HintBar::shownText takes as the sign
    // to show its idle line, so a control without a row reads as if nothing were hovered.
    english = {};
    japanese = {};
}

// Returns a reference, so the same call reads and writes: HintBar's constructor copies the value,
// and toggleLanguage assigns to it. Assigning here neither repaints nor notifies a bar that is
// already open; that bar keeps its own copy. There is no lock around the flag.
bool& guideJapanese()
{
    // Lives as long as the process and is not stored by this function, so a new process starts in
    // English.
    static bool japanese = false;
    return japanese;
}

namespace guide
{
// These constants are visible to other files only because the included header declares them
// extern; a const at namespace scope is otherwise local to its file, and users elsewhere would
// fail to link. HintBar::shownText returns the bar's own idleEnglish or idleJapanese rather than
// reading this pair directly.
const GuideText idle { "Hover any control to read what it does.",
                       "各コントロールにマウスを重ねると説明が表示されます。" };

// HintBar::shownText reads this pair directly and tests for it first, so it replaces even a hint
// that is currently set.
const GuideText off { "Control guide is off. Press GUIDE ON to show descriptions.",
                      "説明はオフです。[GUIDE ON] で表示します。" };

// The English half is repeated in Knob.cpp as mouseHelp, behind a separator, so a change of
// wording has to be made in both places. The Japanese half is spaced with full-width spaces, which
// code looking for ASCII spaces would not find.
const GuideText helpLine { "Shift+drag: fine   Click value: type   Double-click: default",
                           "Shift+ドラッグ：微調整　値クリック：数値入力　ダブルクリック：初期値" };

// HintBar::updateLanguageButton picks one half by the language just chosen, so the tooltip changes
// along with the button's caption. The "act:lang" row of the table is worded separately and does
// not follow an edit made here.
const GuideText languageTooltip {
    "Guide language: switches the control guide and the tooltips between English and Japanese.",
    "ガイド言語：説明とツールチップを英語／日本語で切り替えます。"
};

// A single mixed-language text, so it reads in either language without a choice having been made.
// It contains Japanese and therefore has to be converted with fromUTF8, as HintBar does.
const char* const languageButtonTooltip =
    "Guide language / ガイド言語: the control guide and the tooltips switch together.";
// Worded for both directions, so it stays true whichever way the guide is switched.
const char* const guideButtonTooltip = "Show or hide the control guide.";
} // namespace guide

} // namespace vmui
