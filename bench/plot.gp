# Median wall time against the number of links, one line per command.
# gnuplot -e "results='…/results.tsv'; output='…/performance.png'" plot.gp
set terminal pngcairo size 900,560 font "DejaVu Sans,11"
set output output
set logscale xy
set xlabel "links in the namespace (N)"
set ylabel "median wall time (ms)"
set key top left
set grid
set xtics (1, 10, 100, 1000, 10000)
set datafile missing "NaN"
plot results using 1:2 with linespoints lw 2 title "ifreport", \
     results using 1:5 with linespoints title "ip -br addr", \
     results using 1:6 with linespoints title "ip addr", \
     results using 1:7 with linespoints title "ifconfig -a", \
     results using 1:3 with linespoints dt 2 title "floor", \
     results using 1:4 with linespoints dt 3 title "floor with the report's writes"
