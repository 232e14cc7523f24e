#!/usr/bin/perl
# Writes platform/case_folding_table.inc: Unicode's simple case folding
# (statuses C and S) as runs of code points that fold by the same offset,
# every code point or every second one, read from Unicode's CaseFolding.txt
# (Debian's unicode-data package; Perl's own copy lags behind it). Run again
# when a newer Unicode is wanted:
#   perl scripts/case_folding.pl [CaseFolding.txt] > platform/case_folding_table.inc
use strict;
use warnings;

my $source = shift // '/usr/share/unicode/CaseFolding.txt';
open my $in, '<', $source or die "$source: $!\n";
my ($version, @pairs);
while (<$in>) {
    $version //= $1 if /^# CaseFolding-([0-9.]+)\.txt/;
    next unless /^([0-9A-F]+); ([CS]); ([0-9A-F]+);/;
    push @pairs, [hex($1), hex($3)];
}
close $in;
die "$source: no version line\n" unless defined $version;
@pairs = sort { $a->[0] <=> $b->[0] } @pairs;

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
printf "// Unicode %s simple case folding, made by scripts/case_folding.pl.\n", $version;
print "// Data derived from Unicode's CaseFolding.txt, (c) Unicode, Inc., under the\n";
print "// Unicode License v3 (debian/copyright has its text).\n";
print "// {first, last, offset, stride}\n";
printf "{0x%04X, 0x%04X, %d, %d},\n", $_->{first}, $_->{last}, $_->{delta}, $_->{stride}
    for @runs;
