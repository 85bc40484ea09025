#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_header into fuzz/corpus/fuzz_header/.

Each seed is a flags byte (1: OSD header, else ERS; 2: open the image as ".bit"), the header as a
length-prefixed chunk (two bytes, little-endian) and then the data file. Standard library only.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_header")


def seed(flags: int, header: str, data: bytes) -> bytes:
    text = header.encode("latin-1")
    return bytes([flags]) + struct.pack("<H", len(text)) + text + data


def ers(cols, rows, bands, cell_type, msb=False, extra="", nl="\r\n"):
    lines = [
        "DatasetHeader Begin",
        '  Version   = "1.0"',
        "  DataSetType = ERStorage",
        "  ByteOrder = " + ("MSBFirst" if msb else "LSBFirst"),
        "  CoordinateSpace Begin",
        '    Datum      = "WGS84"',
        '    Projection = "NUTM33"',
        "    CoordinateType  = EN",
        "  CoordinateSpace End",
        "  RasterInfo Begin",
        "    CellType = " + cell_type,
        "    CellInfo Begin",
        "      Xdimension = 0.1",
        "      Ydimension = 0.3",
        "    CellInfo End",
        "    NrOfLines = %d" % rows,
        "    NrOfCellsPerLine = %d" % cols,
        "    RegistrationCoord Begin",
        "      Eastings = 500000.05",
        "      Northings = 4200000.15",
        "    RegistrationCoord End",
        "    RegistrationCellX = 0.5",
        "    RegistrationCellY = 1",
        "    NrOfBands = %d" % bands,
    ]
    return nl.join(lines + ([extra] if extra else []) + ["  RasterInfo End", "DatasetHeader End", ""])


def osd(cols, rows, bands, cell_type, extra=""):
    lines = [
        "OrthoSetDataHeader [",
        "  Version      = 1.0",
        "  ByteOrder = LSBFirst",
        "  CoordinateSystem [",
        '    Datum      = "RAW"',
        '    Projection = "RAW"',
        "    CoordinateType  = RAW",
        "  CoordinateSystem ]",
        "  ImageInfo [",
        "    CellType   = " + cell_type,
        "    NrOfLines  = %d" % rows,
        "    NrOfCellsPerLine = %d" % cols,
        "    NrOfBands = %d" % bands,
    ]
    return "\r\n".join(lines + ([extra] if extra else []) + ["  ImageInfo ]", "OrthoSetDataHeader ]", ""])


def ramp(size):
    return bytes((i * 37 + 11) & 0xFF for i in range(size))


WARP_ERS = "\r\n".join([
    "    WarpControl Begin",
    "      CoordinateSpace Begin",
    '        Datum      = "RAW"',
    '        Projection = "RAW"',
    "        CoordinateType  = RAW",
    "      CoordinateSpace End",
    "      ControlPoints\t= {",
    '\t\t\t"1"\tYes\tNo\t     1.500\t     2.250\t500001.000\t4200002.000',
    "\t\t\tB\tNo\tYes\t     0.000\t     0.000\t    -7.125\t     8.000",
    "      }",
    "    WarpControl End",
])

WARP_OSD = "\r\n".join([
    "    WarpControl [",
    "      CoordinateSpace [",
    '        Datum      = "WGS84"',
    '        Projection = "GEODETIC"',
    '        Spheroid = "WGS84"',
    "        CoordinateType  = LATLONG",
    "      CoordinateSpace ]",
    "      ControlPoints\t= {",
    "\t\t\tP1 Yes 1.500 2.250 10.5 45.25 120.000",
    "      }",
    "    WarpControl ]",
])

SEEDS = {
    "ers_byte": seed(0, ers(4, 3, 1, "Unsigned8BitInteger"), ramp(12)),
    "ers_int16_msb_two_bands": seed(0, ers(3, 2, 2, "Signed16BitInteger", msb=True), ramp(24)),
    "ers_float_control_points": seed(0, ers(2, 2, 3, "IEEE4ByteReal", extra=WARP_ERS), ramp(48)),
    "ers_lower_case_lf": seed(0, ers(5, 1, 1, "Signed32BitInteger", nl="\n").lower(), ramp(20)),
    "ers_gdal_style": seed(0, "\n".join([
        "DatasetHeader Begin", '\tVersion\t= "6.0"', '\tName\t= "x.ers"',
        "\tDataSetType\t= ERStorage", "\tDataType\t= Raster", "\tByteOrder\t= LSBFirst",
        "\tRasterInfo Begin", "\t\tCellType\t= Unsigned16BitInteger", "\t\tNrOfLines\t= 2",
        "\t\tNrOfCellsPerLine\t= 3", "\t\tNrOfBands\t= 1", "\t\tCellInfo Begin",
        "\t\t\tXdimension\t= 0.000277777777777778", "\t\t\tYdimension\t= 0.000277777777777778",
        "\t\tCellInfo End", "\t\tRegistrationCoord Begin", "\t\t\tEastings\t= 10.25",
        "\t\t\tNorthings\t= 45.5", "\t\tRegistrationCoord End", "\tRasterInfo End",
        "DatasetHeader End", ""]), ramp(12)),
    "osd_raw_unsigned16": seed(1, osd(3, 3, 1, "UNSIGNED16BITINTEGER"), ramp(18)),
    "osd_bit_control_points": seed(3, osd(2, 2, 2, "SIGNED8BITINTEGER", extra=WARP_OSD), ramp(8)),
    "ers_count_not_integer": seed(0, "DatasetHeader Begin\r\n  NrOfLines = abc\r\n", b""),
}


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
