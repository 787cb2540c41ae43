# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# check_pdf PDF PNG TITLE: the PDF that --image wrote is one vector page of the chart the
# PNG shows, 1280 x 720 pixels at 96 dpi, titled TITLE (sourced; uses fail from scratch.sh).
check_pdf() {
  local pdf=$1 png=$2 title=$3 info
  info=$(pdfinfo "$pdf" 2>&1) || fail "pdfinfo cannot read $pdf: $info"
  grep -qx 'Pages: *1' <<<"$info" || fail "$pdf: not one page: $info"
  grep -qx 'Page size: *960 x 540 pts' <<<"$info" || fail "$pdf: page size: $info"
  grep -qxF "Title:           $title" <<<"$info" || fail "$pdf: title: $info"
  # Vector: no picture on the page, and its texts are text.
  [ "$(pdfimages -list "$pdf" | tail -n +3 | wc -l)" = 0 ] || fail "$pdf holds pictures: $(pdfimages -list "$pdf")"
  pdftotext "$pdf" - | grep -q 'Vin 0 (Type K)' || fail "$pdf: no legend text: $(pdftotext "$pdf" -)"
  pdftoppm -r 96 -png -singlefile "$pdf" "${pdf%.pdf}-drawn" || fail "pdftoppm cannot draw $pdf"
  local drawn=${pdf%.pdf}-drawn.png
  file "$drawn" | grep -q 'PNG image data, 1280 x 720' || fail "$pdf drawn: $(file "$drawn")"
  # The title's letters take the same room as in the PNG, give or take the hinting of the
  # font engines (5 % of the width, 2 pixels of the height).
  local a b
  a=$(convert "$png" -crop 1280x24+0+0 +repage -fuzz 50% -trim -format '%w %h' info:)
  b=$(convert "$drawn" -crop 1280x24+0+0 +repage -fuzz 50% -trim -format '%w %h' info:)
  read -r aw ah <<<"$a"
  read -r bw bh <<<"$b"
  local slack=$((aw / 20 + 1))
  [ $((aw - bw)) -le $slack ] && [ $((bw - aw)) -le $slack ] && [ $((ah - bh)) -le 2 ] && [ $((bh - ah)) -le 2 ] \
    || fail "$pdf: title $b pixels, $a in the PNG"
  # Vin 0's line and legend in its colour.
  local blue
  blue=$(convert "$drawn" -fuzz 15% -fill white +opaque '#1f77b4' -fill black -opaque '#1f77b4' \
    -format '%[fx:round((1-mean)*w*h)]' info:)
  [ "$blue" -ge 20 ] || fail "$pdf: Vin 0's colour on $blue pixels"
}
