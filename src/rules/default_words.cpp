/*
 * Supplies the starting word list: its text, its GBK file name, and its path inside a folder.
 * installDefaultWordList writes it there only when nothing of that name exists yet. All paths are
 * handled as GBK text, and the name goes through gbk() so that it joins with them.
 */
#include "rules/default_words.hpp"

#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

// One entry a line as the owner sees it in the file; CR LF so that every editor shows it.
constexpr std::string_view kText =
    "# 违禁词表：一行一个词。只写词的，遇到时标出或删除；写成 词=替换词 "
    "的，换成等号后面的词（等号后面空着也是删除）。以 # 开头的行是说明。可以用记事本修改，保存为 "
    "UTF-8 或 GBK 都行；删掉本文件后重新启动程序会写回这份默认的表。\r\n"
    "最高级\r\n"
    "最高档\r\n"
    "最高端\r\n"
    "最佳=优选\r\n"
    "最好=很好\r\n"
    "最优=优选\r\n"
    "最大\r\n"
    "最小\r\n"
    "最低价\r\n"
    "最低\r\n"
    "最便宜=实惠\r\n"
    "最新\r\n"
    "最先进\r\n"
    "最先\r\n"
    "最强\r\n"
    "最热\r\n"
    "最火=热卖\r\n"
    "最受欢迎=很受欢迎\r\n"
    "最流行\r\n"
    "最时尚\r\n"
    "最舒适=舒适\r\n"
    "最奢侈\r\n"
    "最权威\r\n"
    "最专业=专业\r\n"
    "最安全\r\n"
    "最齐全\r\n"
    "最畅销=畅销\r\n"
    "最实惠=实惠\r\n"
    "最超值=超值\r\n"
    "最正宗=正宗\r\n"
    "全网最低\r\n"
    "全网最低价\r\n"
    "全网第一\r\n"
    "全国第一\r\n"
    "全球第一\r\n"
    "全球首发\r\n"
    "全国首发\r\n"
    "销量第一\r\n"
    "排名第一\r\n"
    "第一品牌\r\n"
    "行业第一\r\n"
    "中国第一\r\n"
    "世界第一\r\n"
    "第一\r\n"
    "首个\r\n"
    "首家\r\n"
    "首选=优选\r\n"
    "首发=新品\r\n"
    "NO.1\r\n"
    "NO1\r\n"
    "TOP1\r\n"
    "TOP.1\r\n"
    "Top 1\r\n"
    "国家级\r\n"
    "国家级产品\r\n"
    "世界级\r\n"
    "宇宙级\r\n"
    "顶级=高端\r\n"
    "顶尖=高端\r\n"
    "极品=精品\r\n"
    "极致=精致\r\n"
    "终极\r\n"
    "独家\r\n"
    "独一无二\r\n"
    "唯一\r\n"
    "绝无仅有\r\n"
    "史无前例\r\n"
    "前无古人\r\n"
    "万能\r\n"
    "100%\r\n"
    "百分百\r\n"
    "绝对\r\n"
    "永久\r\n"
    "永不\r\n"
    "无敌\r\n"
    "王牌\r\n"
    "冠军\r\n"
    "领袖品牌\r\n"
    "领导品牌\r\n"
    "领先品牌\r\n"
    "世界领先\r\n"
    "国际领先\r\n"
    "遥遥领先\r\n"
    "特效\r\n"
    "神效\r\n"
    "奇效\r\n"
    "速效\r\n"
    "根治\r\n"
    "祖传\r\n"
    "秘方\r\n"
    "秘制\r\n"
    "特供\r\n"
    "专供\r\n"
    "国家免检\r\n"
    "免检\r\n"
    "假一赔十\r\n"
    "假一赔百\r\n"
    "至尊=尊享\r\n"
    "巅峰\r\n"
    "填补国内空白\r\n"
    "空前绝后\r\n"
    "不二之选\r\n"
    "史上最低\r\n"
    "史上最强\r\n"
    "全场最低\r\n"
    "再无低价\r\n"
    "一流\r\n";

}  // namespace

std::string defaultWordListName() {
  return gbk("违禁词.txt");
}

std::string_view defaultWordListText() {
  return kText;
}

// A '/' is added only when the folder is non-empty and lacks one, so "/data/rules" and
// "/data/rules/" give the same path. An empty folder gives the bare file name.
std::string defaultWordListPath(const std::string& gbkFolder) {
  std::string path = gbkFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + defaultWordListName();
}

std::string installDefaultWordList(const std::string& gbkFolder) {
  std::string path = defaultWordListPath(gbkFolder);
  // A symbolic link of that name also counts as present, whatever fileExists says of it, so
  // nothing is written through it. Folders are made only once the file is known to be absent. The
  // path is returned whether or not the write happened.
  if (!fileExists(path) && !isSymbolicLink(path) && makeDirectories(gbkFolder))
    writeWholeFileAtomically(path, kText);
  return path;
}

}  // namespace tessaly
