// Pieces the text reader and writer share: keyword and name tables, number texts, nearest names.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace px {
class CUG;
class CDocOb;
class Module_Info;
struct InterfaceObject;
struct SerialClass;
}  // namespace px

namespace px::tool {

// Shortest texts that read back to the same float or double.
std::string NumberText(double v);
std::string NumberText(float v);
std::optional<double> ParseDouble(const std::string& s);
std::optional<float> ParseFloat(const std::string& s);
// Decimal or 0x hexadecimal, with optional sign, within [lo, hi].
std::optional<std::int64_t> ParseInteger(const std::string& s, std::int64_t lo, std::int64_t hi);

// Up to `count` of `candidates` closest to `wanted` (ignoring case), best first.
std::vector<std::string> NearestNames(const std::string& wanted, const std::vector<std::string>& candidates,
                                      std::size_t count = 3);
// " (did you mean "a", "b"?)" or empty.
std::string SuggestText(const std::string& wanted, const std::vector<std::string>& candidates);

// Data type and direction words ("audio", "in", ...) and back.
std::string DataTypeWord(int dataType);
std::optional<int> DataTypeFromWord(const std::string& w);
std::string DirectionWord(int direction);
std::optional<int> DirectionFromWord(const std::string& w);

// Whether a plug's value text must be a number when written bare (numeric data types).
bool NumericDataType(int dataType);
bool IntegerDataType(int dataType);
bool ValueFitsType(const std::string& value, int dataType);

// Plug classes of the raw plug form.
const char* PlugClassWord(const px::SerialClass* cls);
const px::SerialClass* PlugClassFromWord(const std::string& w);

// Ids that the text reserves for the container's own boundary ("io" the IO module, "self" the container).
bool ReservedId(const std::string& id);
bool ValidId(const std::string& id);

// Whether descriptor `index` of m gives a container's boundary: the auto-duplicating plugs that pair with the
// IO module's inside.
bool IsBoundaryGroup(const px::CUG* m, int index);

// Fixed: the rectangle an IO module gets when it is made (moved 20 pixels from the default).
constexpr std::int32_t kIoRect[4] = {20, 20, 40, 40};

// Base64 for chunk bytes.
std::string Base64Encode(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> Base64Decode(const std::string& text);

// Skin bitmaps beside the text: 32-bit BMP files whose pixels carry the stored entries exactly.
std::vector<std::uint8_t> EncodeSkinBitmap(std::int32_t width, std::int32_t height,
                                           const std::vector<std::uint32_t>& entries);
// The entries of a BMP file, or an error message.
bool DecodeSkinBitmap(const std::vector<std::uint8_t>& file, std::int32_t& width, std::int32_t& height,
                      std::vector<std::uint32_t>& entries, std::string& error);

}  // namespace px::tool
