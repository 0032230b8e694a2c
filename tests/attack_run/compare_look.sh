#!/bin/sh
# compare_look.sh SRC.pdf OUT.pdf: pixel difference of their renders at 20 dpi (0 = same look)
pdftoppm -r 20 -gray -png -singlefile "$1" /tmp/cmp_a && pdftoppm -r 20 -gray -png -singlefile "$2" /tmp/cmp_b &&
compare -metric AE -fuzz 25% /tmp/cmp_a.png /tmp/cmp_b.png null: 2>&1; echo " $(identify -format '%wx%h' /tmp/cmp_a.png) $(identify -format '%wx%h' /tmp/cmp_b.png)"
