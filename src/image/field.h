// Typed fields of fixed-layout records: each field names its type with its
// offset, so that the width a decoder reads is the one the layout gives it,
// never one chosen at the call.
//
//   struct IMAGE_FILE_HEADER : Record<20> {
//       using Machine = Field<std::uint16_t, 0>;
//       ...
//   };
//   header.Machine = load<IMAGE_FILE_HEADER::Machine>(record);
//
// A field carries its record's size, and every load of it checks, when it
// compiles, that the field lies inside the record. A record that lists all
// its fields in `all_fields` is checked whole by fields_tile().
#pragma once

#include <cstdint>
#include <type_traits>

#include "image/byte_order.h"

namespace quillon {

// The bytes a field of type T takes: a number its own size, an array its
// elements', a record (any type with a `size`) its size.
template <typename T>
constexpr std::uint64_t width_of() {
    if constexpr (std::is_array_v<T>) {
        return std::extent_v<T> * width_of<std::remove_extent_t<T>>();
    } else if constexpr (std::is_arithmetic_v<T>) {
        return sizeof(T);
    } else {
        return T::size;
    }
}

template <typename T, std::uint64_t Offset, std::uint64_t RecordSize>
struct Field {
    using type = T;
    static constexpr std::uint64_t offset = Offset;
    static constexpr std::uint64_t width = width_of<T>();
    static constexpr std::uint64_t record_size = RecordSize;
    static_assert(offset + width <= record_size, "a field must lie inside its record");
};

// The base of every record layout: its size in the file, and the Field its
// fields are declared with.
template <std::uint64_t Size>
struct Record {
    static constexpr std::uint64_t size = Size;
    template <typename T, std::uint64_t Offset>
    using Field = quillon::Field<T, Offset, Size>;
};

// The value of a numeric field of the record at `record`, which must hold
// the whole record.
template <typename F>
typename F::type load(const std::uint8_t* record) {
    using T = typename F::type;
    const std::uint8_t* at = record + F::offset;
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return *at;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return load_u16(at);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return load_u32(at);
    } else {
        static_assert(std::is_same_v<T, std::uint64_t>, "load reads 8, 16, 32 and 64-bit fields; read others in place");
        return load_u64(at);
    }
}

// The first byte of a field that is read in place (a run of bytes, a record
// inside the record), of the record at `record`.
template <typename F>
const std::uint8_t* field_at(const std::uint8_t* record) {
    static_assert(!std::is_arithmetic_v<typename F::type>, "a numeric field is read with load");
    return record + F::offset;
}

// The field Inner of the record that the field Outer holds, placed in the
// record that holds Outer.
template <typename Outer, typename Inner>
struct Nested : Field<typename Inner::type, Outer::offset + Inner::offset, Outer::record_size> {
    static_assert(Inner::record_size == Outer::width, "Inner must be a field of Outer's record");
};

template <typename... Fields>
struct FieldList {};

template <typename R, typename... Fields>
constexpr bool tiles(FieldList<Fields...>) {
    struct Place {
        std::uint64_t record_size, offset, width;
    };
    const Place places[] = {{Fields::record_size, Fields::offset, Fields::width}...};
    std::uint64_t end = 0;
    for (const Place& place : places) {
        if (place.record_size != R::size || place.offset != end) return false;
        end = place.offset + place.width;
    }
    return end == R::size;
}

// Whether the fields R lists in `all_fields` cover it end to end: the first
// at 0, each where the one before it ends, the last ending at R::size.
template <typename R>
constexpr bool fields_tile() {
    return tiles<R>(typename R::all_fields{});
}

}  // namespace quillon
