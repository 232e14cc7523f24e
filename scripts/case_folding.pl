#!/usr/bin/perl
# Writes filelist/case_folding_table.inc: Unicode's simple case folding
# (statuses C and S) as runs of code points that fold by the same offset,
# every code point or every second one. Run again when a newer Unicode is
# wanted: perl scripts/case_folding.pl > filelist/case_folding_table.inc
use strict;
use warnings;
use Unicode::UCD qw(all_casefolds);

my $folds = all_casefolds();
my @pairs;
for my $cp (sort { $a <=> $b } keys %$folds) {
    my $f = $folds->{$cp};
    next unless $f->{status} eq 'C' || $f->{status} eq 'S';
    push @pairs, [$cp, hex($f->{simple})];
}
my @runs;
for my $p (@pairs) {
    my ($cp, $to) = @$p;
    my $delta = $to - $cp;
    if (@runs) {
        my $r = $runs[-1];
        my $step = $cp - $r->{last};
        if ($delta == $r->{delta} && ($step == 1 || $step == 2)
            && ($r->{last} == $r->{first} || $step == $r->{stride})) {
            $r->{stride} = $step;
            $r->{last} = $cp;
            next;
        }
    }
    push @runs, {first => $cp, last => $cp, delta => $delta, stride => 1};
}
printf "// Unicode %s simple case folding, made by scripts/case_folding.pl.\n",
    Unicode::UCD::UnicodeVersion();
print "// {first, last, offset, stride}\n";
printf "{0x%04X, 0x%04X, %d, %d},\n", $_->{first}, $_->{last}, $_->{delta}, $_->{stride}
    for @runs;
