// Rule 300: the checker class file's description block.
//
// The block the plug-in ships runs from "Checks' Description:" through the
// next line that is exactly "#-". It is dropped whatever it holds (the stock
// text, an empty block or an earlier client text) and the client's
// description of its eighteen check criteria is written in its place, in the
// language of the pass. Both texts start with the trigger line itself and end
// with "#-", so the output keeps exactly one "#-" where the block ended.
#include <cstddef>
#include <string>

#include "rules/rule_set.h"
#include "support/install_layout.h"

namespace {

constexpr int kRuleId = 300;
const char* const kCheckerFile = PassFileOf(PluginFile::kChecker).name;
constexpr const char* kBlockStart = "Checks' Description:";
constexpr const char* kBlockEnd = "#-";

// Written during the english pass. The note on "n faces" of criterion 15 has
// a line of its own here (58 lines).
const char* const kEnglishDescription[] = {
    "Checks' Description:",
    "",
    "    Tarvik Data Quality Standards comprise from",
    "      15 criteria, selected based on JAMA PDQ guidelines, and",
    "      3 NX tolerance check criteria.",
    "",
    "    Followings are the description of 18 check criteria.",
    "    A model that does not meet all of 1-14 criteria is judged to be \"Failed\" by Check-mate.",
    "    When a model meets all of 1-14 criteria, even if it does not meet 15 \"Embedded Faces\" "
    "criteria and tolerance check criteria,",
    "      it is judged to be \"Passed with Warning\".",
    "",
    "    -------------------------------------------------",
    "    15 PDQ check criteria",
    "    -------------------------------------------------",
    "    1 Tiny Curve or Segment (Curve)",
    "        ...Detect curves and edges that are shorter than 0.01 mm.",
    "    2 Narrow Face",
    "        ...Detect faces with a maximum width of less than 0.01mm in the transverse (narrower) "
    "direction.",
    "    3 Over-Used Edge",
    "        ...Detect individual edges shared by three or more faces.",
    "    4 Inconsistent Edge In Loop",
    "        ...Detect inconsistency between the parametric direction of an edge in an edge loop "
    "and the loop direction.",
    "    5 Large Edge Face Gap",
    "        ...Detect gaps exceeding 0.01 mm between trim edges on a trim surface and the "
    "underlying surface.",
    "    6 Large Face Gap",
    "        ...Detect gaps exceeding 0.01 mm along seams shared by adjacent faces.",
    "    7 Large Curve Gap",
    "        ...Detect gaps exceeding 0.01 mm between endpoints shared by adjacent curves.",
    "    8 Self-Intersecting Loop",
    "        ...Detect instances where edges in a loop intersect. Does not check acute angles "
    "formed by adjacent edges.",
    "    9 Self-Intersecting Surface",
    "        ...Detect instances where a curved surface intersects itself within 0.01 mm.",
    "    10 Non-Tangent Segments",
    "        ...Detect non-tangent edges that form angles exceeding 3deg between adjacent segments "
    "in edges.",
    "    11 Non-Tangent Patches",
    "        ...Detect non-tangent surfaces that form angles exceeding 3deg between adjacent "
    "patches in surfaces.",
    "    12 Tiny Curve or Segment (Segment)",
    "        ...Detect edge segments shorter than 0.005 mm.",
    "    13 Narrow Surface or Patch (Patch)",
    "        ...Detect surface patches with sides of width less than 0.005 mm in the transverse "
    "(narrower) direction.",
    "    14 Self-Intersecting Curve",
    "        ...Detect instances where a curve intersects itself within 0.01 mm.",
    "    15 Embedded Faces",
    "        ...Detect overlapping of two faces where one face partially overlaps the other (by "
    "less than 0.01 mm) or is completely embedded.",
    "           When n faces overlap, problems are detected under these conditions: "
    "nC2=n!/(n-2)!2! instances.",
    "",
    "    -------------------------------------------------",
    "    3 tolerance check criteria (Warning criteria)",
    "    -------------------------------------------------",
    "    1 Feature Tolerance",
    "        ...Detect a setting for feature tolerances in the part other than 0.01 mm.",
    "    2 Edge Tolerance",
    "        ...Detect tolerances of edges in the part other than 0.01 mm.",
    "    3 Default Tolerance",
    "        ...Detect modeling settings with distance tolerances other than 0.01 mm.",
    "",
    "    This file is not allowed to be modified by the end user.",
    "#-",
};

// Written during the japanese pass (57 lines; the note on criterion 15 sits
// in its description line). The source is UTF-8 and is compiled to CP932:
// the second byte of 構 is 0x5C, plain text in these lines.
const char* const kJapaneseDescription[] = {
    "Checks' Description:",
    "",
    "    Tarvikデータ品質基準とは、",
    "      JAMA-PDQガイドラインをベースに抽出された PDQチェック15項目、及び",
    "      トレランスチェック3項目",
    "    から成り立っています。",
    "",
    "    各チェック項目の仕様は以下の通りとなります。",
    "    "
    "1～14の項目のいずれかの基準が満たされない場合、Check-mateの診断結果は「不合格」となります。",
    "    "
    "15「重複フェース」及びトレランスチェック3項目の基準が満たされない場合でも「警告付きで合格」と"
    "なります。",
    "",
    "    -------------------------------------------------",
    "    PDQ15項目",
    "    -------------------------------------------------",
    "    1 微小曲線/セグメント（曲線）",
    "        ...0.01mmより短いカーブ及びエッジを検出します。",
    "    2 全体的に狭いフェース",
    "        ...フェースの中で狭い方向に関する最大幅が0.01mmより小さいフェースを検出します。",
    "    3 過度な共有エッジ",
    "        ...フェースに3回以上使われているエッジを検出します。",
    "    4 エッジループの向き",
    "        "
    "...エッジループを構成するエッジの向きとエッジループの向きが一致しない場合を検出します。",
    "    5 エッジとベース曲面の隙間",
    "        ...フェースを構成するエッジとベース曲面とが0.01mmより離れている場合を検出します。",
    "    6 フェース間の隙間",
    "        "
    "...隣接するフェースの共有すべきエッジ間が、縫合はされているが実際には0."
    "01mmより離れている場合を検出します。",
    "    7 曲線間の隙間",
    "        ...隣接する曲線(エッジ)の共有すべき端点間が0.01mmより離れている場合を検出します。",
    "    8 エッジループの自己干渉",
    "        ...エッジループが自己干渉している場合（異なる2点間が0.01mm以内）を検出します。",
    "    9 曲面の自己干渉",
    "        ...1つの曲面が自己干渉している場合（異なる2点が0.01mm以内）を検出します。",
    "    10 セグメント間の折れ",
    "        "
    "..."
    "カーブ及びエッジを構成する隣接セグメント間が折れていて角度が3度より大きい場合を検出します。",
    "    11 サーフェスパッチ間の折れ",
    "        ...曲面を構成する隣接パッチ間が折れていて角度が3度より大きい場合を検出します。",
    "    12 微小曲線/セグメント（セグメント）",
    "        "
    "...カーブ及びエッジを構成しているセグメントの長さが0."
    "005mmより短いカーブ及びエッジを検出します。",
    "    13 狭い曲面/サーフェスパッチ（パッチ）",
    "        ...曲面を構成するパッチの中で一方向の幅が0.005mmより小さい場合を検出します。",
    "    14 曲線の自己干渉",
    "        "
    "...1つのカーブ及びエッジが自己干渉している場合（異なる2点間が0.01mm以内）を検出します。",
    "    15 重複フェース",
    "        "
    "...2枚のフェースが0."
    "01mm以内で一致、もしくは包含している場合を検出します。N枚フェースが重なっている場合にはnC2=n!/"
    "(n-2)!2!個の問題が検出されます。",
    "",
    "    -------------------------------------------------",
    "    トレランスチェック3項目",
    "    -------------------------------------------------",
    "    1 フィーチャートレランス",
    "        "
    "...パート内の各フィーチャーのトレランス設定のうち、0."
    "01mm以外のものが存在する場合、警告扱い（警告付きで合格）となる。",
    "    2 エッジトレランス",
    "        "
    "...パート内の各エッジのうち、0."
    "01mm以外トレランスを持つものが存在する場合、警告扱い（警告付きで合格）となる。",
    "    3 デフォルトモデリングトレランス",
    "        "
    "...モデリング設定の「距離交差」の値が0.01mm以外の場合、警告扱い（警告付きで合格）となる。",
    "",
    "    This file is not allowed to be modified by the end user.",
    "#-",
};

template <std::size_t N>
void WriteLines(LineWriter& output, const char* const (&lines)[N]) {
  for (const char* line : lines) output.WriteLine(line);
}

int ReplaceCheckDescription(CRuleEngine& engine, const std::string& /*strFile*/,
                            const std::string& /*strLine*/, LineReader& input, LineWriter& output) {
  // Only the exact two bytes end the block: "#- ", "  #-" or "#--" do not.
  // Without an end line the rest of the file is the block.
  std::string strIn;
  while (input.ReadLine(&strIn)) {
    if (strIn == kBlockEnd) break;
  }
  switch (engine.m_eTexts) {
    case LanguageTexts::kEnglish:
      WriteLines(output, kEnglishDescription);
      break;
    case LanguageTexts::kJapanese:
      WriteLines(output, kJapaneseDescription);
      break;
  }
  engine.m_setApplied.insert(kRuleId);
  return 0;
}

}  // namespace

RuleRow CheckDescriptionRow() {
  return {kRuleId, kCheckerFile, kBlockStart, &ReplaceCheckDescription};
}
